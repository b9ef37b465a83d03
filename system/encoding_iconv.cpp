// Conversion between GBK and UTF-8 through iconv, and display widths through wcwidth.
#include "system/encoding.h"

#include "system/posix_calls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace {

const iconv_t no_converter = reinterpret_cast<iconv_t>(-1);

// The widths of a UTF-8 terminal: wcwidth under C.UTF-8 (every UTF-8 locale of the C library
// counts the same), or under the console's own locale where C.UTF-8 is not installed and that
// one is UTF-8; without either, the East Asian wide rule.
locale_t utf8_locale()
{
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0) && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
        utf8 = duplocale(LC_GLOBAL_LOCALE);
    return utf8;
}

// A converter from one encoding to another, or no_converter with the failure noted: a C library
// without its conversion modules (a stripped container, a wrong GCONV_PATH) has none.
iconv_t open_converter(const char* to, const char* from, iconv_converters& kept)
{
    iconv_t converter = iconv_open(to, from);
    if (converter == no_converter)
        kept.open_failure = errno;
    return converter;
}

// The converters, opened at the first call. (To the C library's wide characters is to code
// points: what wcwidth takes.)
const iconv_converters& converters()
{
    iconv_converters& kept = posix.converters;
    if (!kept.opened) {
        kept.utf8_to_gbk = open_converter("GBK", "UTF-8", kept);
        kept.gbk_to_code_point = open_converter("WCHAR_T", "GBK", kept);
        kept.utf8_to_code_point = open_converter("WCHAR_T", "UTF-8", kept);
        kept.opened = true;
    }
    return kept;
}

// The locale wcwidth is asked under, or none.
locale_t width_locale()
{
    iconv_converters& kept = posix.converters;
    if (!kept.widths_found) {
        kept.utf8_widths = utf8_locale();
        kept.widths_found = true;
    }
    return kept.utf8_widths;
}

enum class stop { whole, bad_bytes, unfinished };

// Converts as much of in as converter takes, appending to out. Leaves in at the first byte it
// could not convert (or empty) and says why it stopped there.
stop convert(iconv_t converter, std::string_view& in, std::string& out)
{
    char buffer[4096];
    char* from = const_cast<char*>(in.data());
    size_t from_left = in.size();
    stop stopped = stop::whole;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    while (from_left > 0) {
        char* to = buffer;
        size_t to_left = sizeof buffer;
        size_t done = iconv(converter, &from, &from_left, &to, &to_left);
        out.append(buffer, static_cast<size_t>(to - buffer));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            stopped = errno == EINVAL ? stop::unfinished : stop::bad_bytes;
            break;
        }
    }
    in = std::string_view(from, from_left);
    return stopped;
}

// What a typed character that GBK lacks takes of the input: the bytes of the one character the
// converter reads there as UTF-8, or 1 for a byte that starts none.
std::size_t unconvertible_typed_length(std::string_view bytes)
{
    iconv_t converter = converters().utf8_to_code_point;
    wchar_t one;
    char* from = const_cast<char*>(bytes.data());
    size_t from_left = bytes.size();
    char* to = reinterpret_cast<char*>(&one);
    size_t to_left = sizeof one;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    iconv(converter, &from, &from_left, &to, &to_left);
    std::size_t taken = bytes.size() - from_left;
    return to_left == 0 && taken > 0 ? taken : 1;
}

// Notes what iconv made of one code: its code point, and its width where wcwidth can tell it.
void note_converted(wchar_t converted, code_description& described)
{
    described.code_point = static_cast<char32_t>(converted);
    described.whole = described.code_point < 0x10000;
    locale_t utf8 = width_locale();
    described.width_known = utf8 != static_cast<locale_t>(0);
    if (!described.whole || !described.width_known)
        return;
    locale_t before = uselocale(utf8);
    described.width = wcwidth(converted);
    uselocale(before);
}

// Converts the candidate codes through iconv, a row of them in each call (the codes of one lead
// byte, say) rather than one call per code.
// iconv stops at a code that is no character, which is noted and stepped over.
void describe_through_iconv(const char* codes, std::size_t length, std::size_t count, code_description* out)
{
    iconv_t converter = converters().gbk_to_code_point;
    for (std::size_t done = 0; done < count;) {
        wchar_t converted[256];
        char* from = const_cast<char*>(codes + done * length);
        size_t from_left = (count - done) * length;
        char* to = reinterpret_cast<char*>(converted);
        size_t to_left = sizeof converted;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        bool stopped = iconv(converter, &from, &from_left, &to, &to_left) == static_cast<size_t>(-1);
        std::size_t taken = count - done - from_left / length;
        std::size_t characters = static_cast<std::size_t>(to - reinterpret_cast<char*>(converted)) / sizeof(wchar_t);
        // Every GBK code iconv takes becomes one character, so the output splits by characters;
        // should some code not, the row is asked again a code at a time.
        if (from_left % length != 0 || characters != taken) {
            if (count > 1) {
                for (std::size_t i = done; i < count; ++i)
                    describe_through_iconv(codes + i * length, length, 1, out + i);
                return;
            }
            out[done++].whole = false;
            continue;
        }
        for (std::size_t i = 0; i < taken; ++i)
            note_converted(converted[i], out[done + i]);
        done += taken;
        if (stopped && done < count)
            out[done++].whole = false;
    }
}

}  // namespace

bool open_encodings(std::string& reason)
{
    const iconv_converters& opened = converters();
    if (opened.utf8_to_gbk != no_converter && opened.gbk_to_code_point != no_converter &&
        opened.utf8_to_code_point != no_converter)
        return true;
    reason = std::string("iconv has no GBK converter: ") + std::strerror(opened.open_failure);
    return false;
}

bool utf8_to_gbk(std::string_view utf8, std::string& out)
{
    out.clear();
    return convert(converters().utf8_to_gbk, utf8, out) == stop::whole;
}

void describe_gbk_codes(const char* codes, std::size_t length, std::size_t count, code_description* out)
{
    describe_through_iconv(codes, length, count, out);
}

std::size_t append_typed_utf8(std::string& out, std::string_view typed, bool at_end, char unstorable_mark)
{
    std::size_t size = typed.size();
    for (;;) {
        stop stopped = convert(converters().utf8_to_gbk, typed, out);
        if (stopped == stop::whole || (stopped == stop::unfinished && !at_end))
            break;
        out += unstorable_mark;
        typed.remove_prefix(stopped == stop::unfinished ? typed.size() : unconvertible_typed_length(typed));
    }
    return size - typed.size();
}
