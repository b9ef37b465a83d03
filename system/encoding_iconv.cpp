// Conversion between GBK and UTF-8 through iconv, and display widths through wcwidth.
#include "system/encoding.h"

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

// A converter from one encoding to another, or no_converter with errno set: a C library without
// its conversion modules (a stripped container, a wrong GCONV_PATH) has none.
iconv_t open_converter(const char* to, const char* from)
{
    return iconv_open(to, from);
}

iconv_t utf8_to_gbk_converter()
{
    static iconv_t converter = open_converter("GBK", "UTF-8");
    return converter;
}

// GBK to the C library's wide characters, which are code points: what wcwidth takes.
iconv_t gbk_to_code_point_converter()
{
    static iconv_t converter = open_converter("WCHAR_T", "GBK");
    return converter;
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

// What a typed character that iconv cannot convert takes of the input: the bytes its lead byte
// and continuation bytes make (iconv, not this, decides whether they are a character), else 1.
std::size_t unconvertible_typed_length(std::string_view bytes)
{
    auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    if (lead >= 0xF5 || length > bytes.size())
        return 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80)
            return 1;
    return length;
}

// The widths of a UTF-8 terminal: wcwidth under a UTF-8 locale, whichever is the console's
// (every UTF-8 locale of the C library counts the same), or C.UTF-8 where the console's locale
// is another or is not installed; without either, the East Asian wide rule.
locale_t utf8_locale()
{
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0) && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
        utf8 = duplocale(LC_GLOBAL_LOCALE);
    return utf8;
}

// Notes what iconv made of one code: its code point, and its width where wcwidth can tell it.
void note_converted(wchar_t converted, code_description& described)
{
    described.code_point = static_cast<char32_t>(converted);
    described.whole = described.code_point < 0x10000;
    static locale_t utf8 = utf8_locale();
    described.width_known = utf8 != static_cast<locale_t>(0);
    if (!described.whole || !described.width_known)
        return;
    locale_t before = uselocale(utf8);
    described.width = wcwidth(converted);
    uselocale(before);
}

// Converts the candidate codes through iconv, a row of them in each call rather than one call per
// code (some 33,000 of them).
// iconv stops at a code that is no character, which is noted and stepped over.
void describe_through_iconv(const char* codes, std::size_t length, std::size_t count, code_description* out)
{
    iconv_t converter = gbk_to_code_point_converter();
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
    if (utf8_to_gbk_converter() != no_converter && gbk_to_code_point_converter() != no_converter)
        return true;
    reason = std::string("iconv has no GBK converter: ") + std::strerror(errno);
    return false;
}

bool utf8_to_gbk(std::string_view utf8, std::string& out)
{
    out.clear();
    return convert(utf8_to_gbk_converter(), utf8, out) == stop::whole;
}

void describe_gbk_codes(const char* codes, std::size_t length, std::size_t count, code_description* out)
{
    describe_through_iconv(codes, length, count, out);
}

std::size_t append_typed_utf8(std::string& out, std::string_view typed, bool at_end, char unstorable_mark)
{
    std::size_t size = typed.size();
    for (;;) {
        stop stopped = convert(utf8_to_gbk_converter(), typed, out);
        if (stopped == stop::whole || (stopped == stop::unfinished && !at_end))
            break;
        out += unstorable_mark;
        typed.remove_prefix(stopped == stop::unfinished ? typed.size() : unconvertible_typed_length(typed));
    }
    return size - typed.size();
}
