// What one device's label says, as UTF-8: the number its QR code holds and the lines printed
// beside it. Written once for the drawing and for the check that a font has every character.
#pragma once

#include "records/node.h"

#include <set>
#include <string>
#include <string_view>

struct label_text {
    std::string code;    // the number as the QR code holds it: its GBK bytes in UTF-8, nothing replaced
    std::string number;  // the lines, each a character that cannot be shown replaced by U+FFFD
    std::string name;
    std::string kind;
    std::string bought;  // the purchase time after its word, or empty where the record has none
};

// The character a line shows where the record holds one it cannot (a control character, a byte
// that is no GBK character), and the one that ends a line cut short.
constexpr const char* unshowable_mark = "\xEF\xBF\xBD";  // U+FFFD
constexpr const char* cut_mark = "…";

// The label of the record.
label_text label_text_of(const node& record);

// text (UTF-8) with each control character replaced by U+FFFD, as a label shows it.
std::string showable_line(const std::string& text);

// The characters labels show, gathered before anything is drawn.
using character_set = std::set<char32_t>;

// Adds the characters of text (UTF-8) to characters, but the space; a byte that is no UTF-8 counts
// as none.
void note_characters(std::string_view text, character_set& characters);
