// Telling a GBK file from a UTF-8 one. Many common GBK characters are valid UTF-8 byte pairs
// (小 is D0 A1, a Cyrillic letter in UTF-8), and UTF-8 Chinese is often valid GBK (as rare
// characters), so a file valid in both is read in the encoding that gives the more common
// Chinese characters: GBK read as UTF-8 gives Cyrillic, Greek and Latin letters, UTF-8 read as
// GBK mostly rare characters.
#include "exchange/file_encoding.h"

#include "exchange/text_encoding.h"
#include "text/gbk_characters.h"
#include "text/utf8_to_gbk_remembered.h"

#include <string>

namespace {

// How far one reading's share of common characters must be ahead of the other's for the file to
// be read in it without being told.
constexpr double clearly_ahead = 0.25;

// GB2312's first level, the 3,755 common characters: GBK rows 0xB0 to 0xD7.
bool is_common_character(std::string_view gbk)
{
    if (gbk.size() != 2)
        return false;
    unsigned lead = static_cast<unsigned char>(gbk[0]);
    unsigned trail = static_cast<unsigned char>(gbk[1]);
    return lead >= 0xB0 && lead <= 0xD7 && trail >= 0xA1 && trail <= 0xFE;
}

bool starts_with(std::string_view bytes, std::string_view mark)
{
    return bytes.substr(0, mark.size()) == mark;
}

// The encoding a byte order mark at the start of bytes names, if any.
bool marked_encoding(std::string_view bytes, encoding_choice& choice)
{
    if (starts_with(bytes, utf8_byte_order_mark))
        choice = {file_encoding::utf8, utf8_byte_order_mark.size(), false, false};
    else if (starts_with(bytes, utf16le_byte_order_mark))
        choice = {file_encoding::utf16le, utf16le_byte_order_mark.size(), false, false};
    else if (starts_with(bytes, utf16be_byte_order_mark))
        choice = {file_encoding::utf16be, utf16be_byte_order_mark.size(), false, false};
    else
        return false;
    return true;
}

// The share (0 to 1) of the characters beyond ASCII of bytes, read in encoding (UTF-8 or GBK),
// that are among GB2312's 3,755 common characters; 0 when it has none.
double common_character_share(std::string_view bytes, file_encoding encoding)
{
    std::size_t characters = 0;
    std::size_t common = 0;
    std::string gbk;
    while (!bytes.empty()) {
        std::size_t length =
            encoding == file_encoding::utf8 ? utf8_sequence_length(bytes) : gbk_character_length(bytes);
        length = length == 0 ? 1 : length;
        if (static_cast<unsigned char>(bytes[0]) >= 0x80) {
            std::string_view character = bytes.substr(0, length);
            gbk.clear();
            bool has_gbk = encoding == file_encoding::gbk || append_utf8_as_gbk_remembered(gbk, character);
            ++characters;
            common += has_gbk && is_common_character(encoding == file_encoding::gbk ? character : gbk);
        }
        bytes.remove_prefix(length);
    }
    return characters == 0 ? 0 : static_cast<double>(common) / static_cast<double>(characters);
}

// The choice for text valid as UTF-8 and as GBK alike.
encoding_choice choose_by_common_characters(std::string_view bytes)
{
    double utf8 = common_character_share(bytes, file_encoding::utf8);
    double gbk = common_character_share(bytes, file_encoding::gbk);
    bool doubtful = utf8 < gbk + clearly_ahead && gbk < utf8 + clearly_ahead;
    return {utf8 > gbk ? file_encoding::utf8 : file_encoding::gbk, 0, true, doubtful};
}

}  // namespace

encoding_choice choose_file_encoding(std::string_view bytes, import_encoding forced)
{
    encoding_choice choice{file_encoding::gbk, 0, false, false};
    if (forced == import_encoding::gbk)
        return choice;
    // A UTF-8 mark is skipped when UTF-8 is forced, as a spreadsheet's UTF-8 file has one.
    if (forced == import_encoding::utf8) {
        choice.encoding = file_encoding::utf8;
        if (starts_with(bytes, utf8_byte_order_mark))
            choice.mark_size = utf8_byte_order_mark.size();
        return choice;
    }
    if (marked_encoding(bytes, choice))
        return choice;
    // Text of ASCII alone reads the same in both.
    bool utf8 = is_valid_utf8(bytes);
    if (utf8 && !is_ascii(bytes) && is_gbk(bytes))
        return choose_by_common_characters(bytes);
    return {utf8 ? file_encoding::utf8 : file_encoding::gbk, 0, true, false};
}
