// Facts about UTF-8 and GBK byte sequences.
#include "exchange/text_encoding.h"

std::size_t utf8_sequence_length(std::string_view text)
{
    if (text.empty())
        return 0;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte, narrowed for some leads
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;   // no overlong forms
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

bool is_valid_utf8(std::string_view text)
{
    while (!text.empty()) {
        // ASCII runs are the common case and need no decoding.
        if (static_cast<unsigned char>(text[0]) < 0x80) {
            text.remove_prefix(1);
            continue;
        }
        std::size_t length = utf8_sequence_length(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

namespace {

// 2 for a GBK lead byte followed by a trail byte, else 1.
std::size_t gbk_pair_length(std::string_view text)
{
    if (text.size() < 2)
        return text.size();
    unsigned lead = static_cast<unsigned char>(text[0]);
    unsigned trail = static_cast<unsigned char>(text[1]);
    bool pair = lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
    return pair ? 2 : 1;
}

} // namespace

std::size_t character_length(std::string_view text, text_encoding encoding)
{
    if (text.empty())
        return 0;
    if (encoding == text_encoding::gbk)
        return gbk_pair_length(text);
    std::size_t length = utf8_sequence_length(text);
    return length == 0 ? 1 : length;
}
