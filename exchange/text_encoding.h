// The two encodings a file exchanged with other programs may have, and the few facts about
// their byte sequences that reading and writing such files needs.
#pragma once

#include "text/utf8.h"

#include <cstddef>
#include <string>
#include <string_view>

enum class text_encoding { utf8, gbk };

// The UTF-8 byte order mark that tells spreadsheets a CSV file is UTF-8.
constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

// The byte order marks of UTF-16, little- and big-endian, that a spreadsheet's "Unicode text"
// starts with.
constexpr std::string_view utf16le_byte_order_mark = "\xFF\xFE";
constexpr std::string_view utf16be_byte_order_mark = "\xFE\xFF";

// Appends the UTF-8 form of UTF-16 bytes (big_endian or little) to out. A unit that is no
// character (a surrogate without its other half) and a last odd byte become bytes that are no
// UTF-8, so that reading the result finds them where they were.
void append_utf16_as_utf8(std::string& out, std::string_view bytes, bool big_endian);

// True when every byte is ASCII, which both encodings share, so the text needs no conversion.
// Inline: it is asked of every field of an export.
inline bool is_ascii(std::string_view text)
{
    unsigned any_high = 0;
    for (char c : text)
        any_high |= static_cast<unsigned char>(c) & 0x80;
    return any_high == 0;
}

// The length of the character at the start of text in the given encoding, as a column counts
// it: a stray byte is one character, and in GBK a lead byte with a trail byte is one whether or
// not GBK assigns the pair.
std::size_t character_length(std::string_view text, text_encoding encoding);
