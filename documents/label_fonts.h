// The fonts labels are set in, found through fontconfig as pango finds them: which characters of
// the labels no installed font has, checked before a page is drawn.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

// The families a label asks for, first to last; pango takes any other installed font for a
// character these lack.
constexpr const char* label_font_families = "Noto Sans CJK SC, WenQuanYi Zen Hei, WenQuanYi Micro Hei, sans-serif";

// The Debian package of the font the labels ask for first.
constexpr const char* cjk_font_package = "fonts-noto-cjk";

// The characters labels show, gathered before anything is drawn.
using character_set = std::set<char32_t>;

// Adds the characters of text (UTF-8) to characters, but the space; a byte that is no UTF-8 counts
// as none.
void note_characters(std::string_view text, character_set& characters);

// What the installed fonts lack.
struct font_check {
    std::vector<char32_t> missing;    // characters no installed font has, in code point order
    bool cjk_font_installed = false;  // one of the CJK families the labels ask for is installed
};

// Checks characters against every font fontconfig knows. Returns false with the reason, the
// library's own words, when fontconfig cannot be read at all.
bool check_fonts(const character_set& characters, font_check& found, std::string& reason);
