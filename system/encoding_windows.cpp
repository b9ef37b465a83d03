// Conversion between GBK (Windows code page 936) and UTF-8 or UTF-16 through the Windows API, and
// display widths, which Windows has no wcwidth for.
#include "system/encoding.h"

#include "system/gbk_characters.h"

#include <windows.h>

namespace {

constexpr UINT gbk_code_page = 936;

// Puts the UTF-8 form of one unit of the Basic Multilingual Plane, where every GBK character
// lies, at out: one to three bytes. Returns the end of what it put.
char* put_utf8(wchar_t unit, char* out)
{
    unsigned code = static_cast<unsigned>(unit);
    if (code < 0x80) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// The UTF-16 form of every GBK character, as the code page API gives it, indexed as the character
// facts are: single bytes by value, two-byte codes by lead * 256 + trail; 0 for none.
wchar_t byte_units[256];
wchar_t pair_units[256 * 256];

constexpr wchar_t replacement_unit = L'\xFFFD';  // U+FFFD REPLACEMENT CHARACTER

// The unit of the GBK character at at (before end) and moves at past it; U+FFFD for a byte that
// starts none, which at moves past alone, and whole set false.
wchar_t next_unit(const char*& at, const char* end, bool& whole)
{
    auto lead = static_cast<unsigned char>(*at);
    wchar_t pair = end - at >= 2 ? pair_units[lead * 256 + static_cast<unsigned char>(at[1])] : 0;
    if (pair != 0) {
        at += 2;
        return pair;
    }
    at += 1;
    if (byte_units[lead] != 0 || lead == 0)  // NUL is the one character whose unit is 0
        return byte_units[lead];
    whole = false;
    return replacement_unit;
}

// Converts each candidate code through the code page API: its unit into the table, its code
// point and width (Windows has no wcwidth: the East Asian wide rule) for the facts.
void describe_through_code_page(const char* codes, std::size_t length, std::size_t count, code_description* out)
{
    for (std::size_t i = 0; i < count; ++i) {
        const char* code = codes + i * length;
        wchar_t units[2];
        int got = MultiByteToWideChar(gbk_code_page, MB_ERR_INVALID_CHARS, code, static_cast<int>(length), units, 2);
        out[i].whole = got == 1;
        if (!out[i].whole)
            continue;
        auto lead = static_cast<unsigned char>(code[0]);
        (length == 1 ? byte_units[lead] : pair_units[lead * 256 + static_cast<unsigned char>(code[1])]) = units[0];
        out[i].code_point = static_cast<char32_t>(units[0]);
        out[i].width = is_east_asian_wide(out[i].code_point) ? 2 : 1;
    }
}

} // namespace

void open_encodings()
{
    // The code page tables are part of Windows: nothing to open.
}

void fill_conversion_tables()
{
    static bool filled = false;
    if (filled)
        return;
    filled = true;
    fill_character_facts(describe_through_code_page);
}

bool utf8_to_gbk(std::string_view utf8, std::string& out)
{
    out.clear();
    if (utf8.empty())
        return true;
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
    if (units == 0)
        return false;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), &wide[0], units);
    BOOL lacking = FALSE;
    int bytes = WideCharToMultiByte(gbk_code_page, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr, 0, nullptr,
                                    &lacking);
    if (bytes == 0 || lacking)
        return false;
    out.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(gbk_code_page, WC_NO_BEST_FIT_CHARS, wide.data(), units, &out[0], bytes, nullptr, &lacking);
    return !lacking;
}

wchar_t* put_as_utf16(std::string_view gbk_bytes, wchar_t* out)
{
    fill_conversion_tables();
    const char* at = gbk_bytes.data();
    const char* end = at + gbk_bytes.size();
    bool whole = true;
    while (at < end)
        *out++ = next_unit(at, end, whole);
    return out;
}

char* put_as_utf8(std::string_view gbk_bytes, char* out, bool& whole)
{
    fill_conversion_tables();
    const char* at = gbk_bytes.data();
    const char* end = at + gbk_bytes.size();
    whole = true;
    while (at < end)
        out = put_utf8(next_unit(at, end, whole), out);
    return out;
}

void append_typed_utf16(std::string& out, const wchar_t* typed, std::size_t units, char unstorable_mark)
{
    for (std::size_t i = 0; i < units; ++i) {
        char bytes[4];
        BOOL lacking = FALSE;
        // A surrogate half has no GBK form on its own, nor does the character of a pair.
        int got = WideCharToMultiByte(gbk_code_page, WC_NO_BEST_FIT_CHARS, typed + i, 1, bytes, sizeof bytes,
                                      nullptr, &lacking);
        if (got <= 0 || lacking)
            out += unstorable_mark;
        else
            out.append(bytes, static_cast<std::size_t>(got));
    }
}
