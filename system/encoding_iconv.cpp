// Conversion between GBK and UTF-8 through iconv, and display widths through wcwidth.
#include "system/encoding.h"

#include "system/byte_search.h"
#include "system/gbk_characters.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace {

iconv_t open_converter(const char* to, const char* from)
{
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        // Without these converters the program cannot say a word; glibc always has them.
        std::fprintf(stderr, "labequip: no %s to %s converter: %s\n", from, to, std::strerror(errno));
        std::abort();
    }
    return converter;
}

iconv_t utf8_to_gbk_converter()
{
    static iconv_t converter = open_converter("GBK", "UTF-8");
    return converter;
}

iconv_t gbk_to_utf8_converter()
{
    static iconv_t converter = open_converter("UTF-8", "GBK");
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

// The length of the UTF-8 character at the start of bytes when its bytes are well formed, else 1:
// what a typed character that cannot be converted takes of the input.
std::size_t utf8_sequence_length(std::string_view bytes)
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

// The UTF-8 form of one GBK character, as iconv gives it: size bytes of bytes, 0 for none.
struct utf8_form {
    char bytes[3];
    unsigned char size;
};

// Indexed as the character facts are: single bytes by value, two-byte codes by lead * 256 + trail.
// A byte that is no character on its own has none, as has every pair that is none.
utf8_form byte_forms[256];
utf8_form pair_forms[256 * 256];

// Whether iconv gives every byte below 0x80 as it is, as GBK has it: then a run of them is
// copied, not looked up.
bool ascii_as_it_is = false;

constexpr utf8_form replacement_form = {{'\xEF', '\xBF', '\xBD'}, 3};  // U+FFFD REPLACEMENT CHARACTER

// The code point of the one UTF-8 character of utf8, or false when it holds more or less.
bool only_code_point(std::string_view utf8, char32_t& code_point)
{
    if (utf8.empty() || utf8.size() > 3)
        return false;
    auto lead = static_cast<unsigned char>(utf8[0]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : 2;
    if (length != utf8.size())
        return false;
    code_point = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
    for (std::size_t i = 1; i < length; ++i)
        code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    return true;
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

int terminal_width(char32_t code_point, bool have_wcwidth)
{
    if (have_wcwidth)
        return wcwidth(static_cast<wchar_t>(code_point));
    if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0))
        return -1;
    return is_east_asian_wide(code_point) ? 2 : 1;
}

bool have_wcwidth = false;

// The length of the UTF-8 character whose first byte is lead.
std::size_t utf8_length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

// Notes what iconv made of one code: its UTF-8 form into the table, its code point and width for
// the facts; none when it is not one character.
void note_converted(const char* code, std::size_t length, std::string_view utf8, code_description& described)
{
    described.whole = only_code_point(utf8, described.code_point);
    if (!described.whole)
        return;
    auto lead = static_cast<unsigned char>(code[0]);
    utf8_form& form = length == 1 ? byte_forms[lead] : pair_forms[lead * 256 + static_cast<unsigned char>(code[1])];
    utf8.copy(form.bytes, utf8.size());
    form.size = static_cast<unsigned char>(utf8.size());
    described.width = terminal_width(described.code_point, have_wcwidth);
}

// Converts the candidate codes through iconv, a row of them in each call rather than one call per
// code (33,000 calls at the start of a UTF-8 console).
// iconv stops at a code that is no character, which is noted and stepped over.
void describe_through_iconv(const char* codes, std::size_t length, std::size_t count, code_description* out)
{
    iconv_t converter = gbk_to_utf8_converter();
    for (std::size_t done = 0; done < count;) {
        char utf8[4 * 256];
        char* from = const_cast<char*>(codes + done * length);
        size_t from_left = (count - done) * length;
        char* to = utf8;
        size_t to_left = sizeof utf8;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        bool stopped = iconv(converter, &from, &from_left, &to, &to_left) == static_cast<size_t>(-1);
        std::size_t taken = count - done - from_left / length;
        // Every GBK code iconv takes becomes one character, so the output splits by characters;
        // should some code not, the row is asked again a code at a time.
        const char* at = utf8;
        for (std::size_t i = 0; i < taken && at < to; ++i)
            at += utf8_length(static_cast<unsigned char>(*at));
        if (count > 1 && (from_left % length != 0 || at != to)) {
            for (std::size_t i = done; i < count; ++i)
                describe_through_iconv(codes + i * length, length, 1, out + i);
            return;
        }
        at = utf8;
        for (std::size_t i = 0; i < taken; ++i) {
            std::size_t size = count == 1 ? static_cast<std::size_t>(to - at) : utf8_length(static_cast<unsigned char>(*at));
            note_converted(codes + (done + i) * length, length, std::string_view(at, size), out[done + i]);
            at += size;
        }
        done += taken;
        if (stopped && done < count)
            out[done++].whole = false;
    }
}

} // namespace

void open_encodings()
{
    utf8_to_gbk_converter();
    gbk_to_utf8_converter();
}

void fill_conversion_tables()
{
    static bool filled = false;
    if (filled)
        return;
    filled = true;
    locale_t utf8 = utf8_locale();
    have_wcwidth = utf8 != static_cast<locale_t>(0);
    locale_t before = have_wcwidth ? uselocale(utf8) : static_cast<locale_t>(0);
    fill_character_facts(describe_through_iconv);
    ascii_as_it_is = true;
    for (int byte = 0; byte < 0x80; ++byte)
        ascii_as_it_is &= byte_forms[byte].size == 1 && byte_forms[byte].bytes[0] == static_cast<char>(byte);
    if (have_wcwidth) {
        uselocale(before);
        freelocale(utf8);
    }
}

bool utf8_to_gbk(std::string_view utf8, std::string& out)
{
    out.clear();
    return convert(utf8_to_gbk_converter(), utf8, out) == stop::whole;
}

char* put_as_utf8(std::string_view gbk_bytes, char* out, bool& whole)
{
    fill_conversion_tables();
    whole = true;
    const auto* at = reinterpret_cast<const unsigned char*>(gbk_bytes.data());
    const auto* end = at + gbk_bytes.size();
    while (at < end) {
        // A run of ASCII, which iconv gives as it is, is copied eight bytes at a time up to its
        // first byte above ASCII: a table's row is mostly blanks and digits between its bars.
        // Eight bytes put for eight taken fit in the room promised.
        if (ascii_as_it_is && end - at >= static_cast<std::ptrdiff_t>(sizeof(byte_word))) {
            byte_word word = load_word(reinterpret_cast<const char*>(at));
            std::memcpy(out, &word, sizeof word);
            byte_word above_ascii = marks_high(word);
            if (above_ascii == 0) {
                at += sizeof word;
                out += sizeof word;
                continue;
            }
            std::size_t ascii = first_marked(above_ascii);
            at += ascii;
            out += ascii;
        }
        const utf8_form* form = &byte_forms[*at];
        std::size_t length = 1;
        // Only a byte above ASCII can lead a two-byte code (the table has none for the others).
        if (*at >= 0x80 && end - at >= 2 && pair_forms[*at * 256 + at[1]].size != 0) {
            form = &pair_forms[*at * 256 + at[1]];
            length = 2;
        }
        if (form->size == 0) {
            form = &replacement_form;
            whole = false;
        }
        // Three bytes whatever the size: the room promised covers the ones past the end.
        std::memcpy(out, form->bytes, 3);
        out += form->size;
        at += length;
    }
    return out;
}

std::size_t append_typed_utf8(std::string& out, std::string_view typed, bool at_end, char unstorable_mark)
{
    std::size_t size = typed.size();
    for (;;) {
        stop stopped = convert(utf8_to_gbk_converter(), typed, out);
        if (stopped == stop::whole || (stopped == stop::unfinished && !at_end))
            break;
        out += unstorable_mark;
        typed.remove_prefix(stopped == stop::unfinished ? typed.size() : utf8_sequence_length(typed));
    }
    return size - typed.size();
}
