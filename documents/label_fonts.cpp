// The fonts labels are set in, as fontconfig lists them.
#include "documents/label_fonts.h"

#include <fontconfig/fontconfig.h>

#include <cstring>

namespace {

// The starts of the CJK families labels ask for: any one of them (SC, TC, JP, ... ; Zen Hei,
// Micro Hei) sets Chinese.
constexpr const char* cjk_family_starts[] = {"Noto Sans CJK", "WenQuanYi"};

bool is_cjk_family(const char* family)
{
    for (const char* start : cjk_family_starts)
        if (std::strncmp(family, start, std::strlen(start)) == 0)
            return true;
    return false;
}

// Takes out of missing the characters the font has, and notes whether it is a CJK family.
void take_what_font_has(FcPattern* font, character_set& missing, font_check& found)
{
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &family) == FcResultMatch; ++i)
        if (is_cjk_family(reinterpret_cast<const char*>(family)))
            found.cjk_font_installed = true;
    FcCharSet* has = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch)
        return;
    for (auto at = missing.begin(); at != missing.end();)
        at = FcCharSetHasChar(has, *at) ? missing.erase(at) : ++at;
}

}  // namespace

bool check_fonts(const character_set& characters, font_check& found, std::string& reason)
{
    found = font_check{};
    if (!FcInit()) {
        reason = "fontconfig: FcInit failed";
        return false;
    }
    FcPattern* any = FcPatternCreate();
    FcObjectSet* asked = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, nullptr);
    FcFontSet* fonts = any != nullptr && asked != nullptr ? FcFontList(nullptr, any, asked) : nullptr;
    bool listed = fonts != nullptr;
    if (!listed) {
        reason = "fontconfig: FcFontList failed";
    } else {
        character_set missing = characters;
        for (int i = 0; i < fonts->nfont; ++i)
            take_what_font_has(fonts->fonts[i], missing, found);
        found.missing.assign(missing.begin(), missing.end());
        FcFontSetDestroy(fonts);
    }
    if (asked != nullptr)
        FcObjectSetDestroy(asked);
    if (any != nullptr)
        FcPatternDestroy(any);
    return listed;
}
