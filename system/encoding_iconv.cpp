// Conversion between GBK and UTF-8 through iconv, and display widths through wcwidth.
#include "shell/encoding.h"

#include <cerrno>
#include <clocale>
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

// Converts as much of in as converter takes, appending to out. Leaves in at the first byte it
// could not convert (or empty). Returns false when it stopped on such a byte.
bool convert(iconv_t converter, std::string_view& in, std::string& out)
{
    char buffer[256];
    char* from = const_cast<char*>(in.data());
    size_t from_left = in.size();
    bool whole = true;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    while (from_left > 0) {
        char* to = buffer;
        size_t to_left = sizeof buffer;
        size_t done = iconv(converter, &from, &from_left, &to, &to_left);
        out.append(buffer, static_cast<size_t>(to - buffer));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            whole = false;
            break;
        }
    }
    in = std::string_view(from, from_left);
    return whole;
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
    return convert(utf8_to_gbk_converter(), utf8, out);
}

void append_as_utf8(std::string& out, std::string_view gbk_bytes)
{
    while (!convert(gbk_to_utf8_converter(), gbk_bytes, out)) {
        out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER, in place of one undecodable byte
        gbk_bytes.remove_prefix(1);
    }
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

