// The fonts labels are set in, found through fontconfig as pango finds them: which characters of
// the labels no installed font has, checked before a page is drawn.
#pragma once

#include "documents/label_text.h"

#include <string>
#include <vector>

// The families a label asks for, first to last; pango takes any other installed font for a
// character these lack.
constexpr const char* label_font_families = "Noto Sans CJK SC, WenQuanYi Zen Hei, WenQuanYi Micro Hei, sans-serif";

// The Debian package of the font the labels ask for first.
constexpr const char* cjk_font_package = "fonts-noto-cjk";

// What the installed fonts lack.
struct font_check {
    std::vector<char32_t> missing;    // characters no installed font has, in code point order
    bool cjk_font_installed = false;  // one of the CJK families the labels ask for is installed
};

// Checks characters against every font fontconfig knows. Returns false with the reason, the
// library's own words, when fontconfig cannot be read at all.
bool check_fonts(const character_set& characters, font_check& found, std::string& reason);
