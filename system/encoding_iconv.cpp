// Conversion between GBK and UTF-8 through iconv, and display widths through wcwidth.
#include "system/encoding.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iconv.h>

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

} // namespace

void open_encodings()
{
    utf8_to_gbk_converter();
    gbk_to_utf8_converter();
}

bool utf8_to_gbk(std::string_view utf8, std::string& out)
{
    out.clear();
    return convert(utf8_to_gbk_converter(), utf8, out) == stop::whole;
}

void append_as_utf8(std::string& out, std::string_view gbk_bytes)
{
    while (convert(gbk_to_utf8_converter(), gbk_bytes, out) != stop::whole) {
        out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER, in place of one undecodable byte
        gbk_bytes.remove_prefix(1);
    }
}

std::size_t gbk_character_length(std::string_view bytes)
{
    if (bytes.empty())
        return 0;
    if (static_cast<unsigned char>(bytes[0]) < 0x80)
        return 1;
    std::string ignored;
    for (std::size_t length = 1; length <= 2 && length <= bytes.size(); ++length) {
        std::string_view candidate = bytes.substr(0, length);
        if (convert(gbk_to_utf8_converter(), candidate, ignored) == stop::whole)
            return length;
    }
    return 0;
}

int display_width(std::string_view gbk_bytes)
{
    std::string utf8;
    append_as_utf8(utf8, gbk_bytes);
    std::mbstate_t state{};
    int width = 0;
    const char* at = utf8.data();
    const char* end = at + utf8.size();
    while (at < end) {
        wchar_t character;
        size_t length = std::mbrtowc(&character, at, static_cast<size_t>(end - at), &state);
        if (length == 0 || length > static_cast<size_t>(end - at)) {
            // Not decodable under this locale: one column, one byte, as a terminal shows it.
            state = std::mbstate_t{};
            length = 1;
            width += 1;
        } else {
            int columns = wcwidth(character);
            width += columns > 0 ? columns : 0;
        }
        at += length;
    }
    return width;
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
