// The UTF-8 rules, once for the program.
#include "text/utf8.h"

#include <algorithm>

// Measures, checks, repairs, decodes and encodes UTF-8, keeping no state. The length function
// holds the rules of well-formedness; the validity check and the repair step through text by its
// answer. Decoding relies on a sequence already measured and checks nothing itself.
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
    // Leads 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to the
    // final refusal.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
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
    // The size is compared first, so that a sequence cut short is refused before its missing bytes
    // are read.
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

std::string valid_utf8_text(std::string_view text)
{
    if (is_valid_utf8(text))
        return std::string(text);
    std::string out;
    while (!text.empty()) {
        std::size_t length = utf8_sequence_length(text);
        out += length == 0 ? std::string_view("\xEF\xBF\xBD") : text.substr(0, length);
        // Advancing at least one byte keeps the loop moving on bad input. A three-byte character
        // cut to its first two bytes becomes two marks, one for each byte.
        text.remove_prefix(std::max<std::size_t>(length, 1));
    }
    return out;
}

char32_t code_point_of(std::string_view sequence)
{
    // Indexed by the sequence's length, which must be 1 to 4. The bytes E5 85 83 give 5, then
    // 0x145, then 0x5143.
    static const unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code = static_cast<unsigned char>(sequence[0]) & lead_bits[sequence.size()];
    for (std::size_t i = 1; i < sequence.size(); ++i)
        code = code << 6 | (static_cast<unsigned char>(sequence[i]) & 0x3F);
    return code;
}

char* put_utf8(char32_t code, char* out)
{
    // The caller provides room for up to four bytes; no terminating zero is put.
    if (code < 0x80) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | code >> 6);
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = static_cast<char>(0xE0 | code >> 12);
        *out++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | code >> 18);
        *out++ = static_cast<char>(0x80 | (code >> 12 & 0x3F));
        *out++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

void append_utf8(std::string& out, char32_t code)
{
    char bytes[most_utf8_bytes];
    out.append(bytes, static_cast<std::size_t>(put_utf8(code, bytes) - bytes));
}

bool is_c0_c1_or_delete(char32_t code_point)
{
    // C1 codes take two bytes in UTF-8, so this test needs a decoded code point, not a single byte
    // of the text.
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}
