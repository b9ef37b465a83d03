// Facts about UTF-8 and GBK byte sequences.
#include "exchange/text_encoding.h"

#include "text/gbk_characters.h"

namespace {

// 2 for a GBK lead byte followed by a trail byte, else 1.
std::size_t gbk_pair_length(std::string_view text)
{
    if (text.size() < 2)
        return text.size();
    return has_gbk_pair_form(static_cast<unsigned char>(text[0]), static_cast<unsigned char>(text[1])) ? 2 : 1;
}

}  // namespace

std::size_t character_length(std::string_view text, text_encoding encoding)
{
    if (text.empty())
        return 0;
    if (encoding == text_encoding::gbk)
        return gbk_pair_length(text);
    std::size_t length = utf8_sequence_length(text);
    return length == 0 ? 1 : length;
}

namespace {

bool is_high_surrogate(unsigned unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(unsigned unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

void append_utf16_as_utf8(std::string& out, std::string_view bytes, bool big_endian)
{
    auto unit_at = [&](std::size_t i) {
        unsigned first = static_cast<unsigned char>(bytes[i]);
        unsigned second = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? first << 8 | second : second << 8 | first;
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        unsigned unit = unit_at(i);
        if (is_high_surrogate(unit) && i + 3 < bytes.size() && is_low_surrogate(unit_at(i + 2))) {
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unit_at(i + 2) - 0xDC00));
            i += 2;
        } else {
            // A lone surrogate is written as UTF-8 would write its code, which is no UTF-8.
            append_utf8(out, unit);
        }
    }
    if (i < bytes.size())
        out += '\xFF';
}
