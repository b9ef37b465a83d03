// Conversion between GBK (Windows code page 936) and UTF-8 or UTF-16 through the Windows API, and
// display widths, which Windows has no wcwidth for.
#include "system/encoding.h"

#include <windows.h>

namespace {

constexpr UINT gbk_code_page = 936;

void append_utf8(std::string& out, wchar_t unit)
{
    unsigned code = static_cast<unsigned>(unit);
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Decodes the GBK character at the start of bytes. Returns its length (1 or 2), or 0 when the
// bytes there are no GBK character.
std::size_t decode_gbk(std::string_view bytes, wchar_t& unit)
{
    unsigned char lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) {
        unit = static_cast<wchar_t>(lead);
        return 1;
    }
    std::size_t length = IsDBCSLeadByteEx(gbk_code_page, lead) ? 2 : 1;
    if (length > bytes.size())
        return 0;
    int got = MultiByteToWideChar(gbk_code_page, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(length),
                                  &unit, 1);
    return got == 1 ? length : 0;
}

// East Asian wide and fullwidth characters of the Basic Multilingual Plane, where GBK's lie.
bool is_wide(wchar_t unit)
{
    unsigned c = static_cast<unsigned>(unit);
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}

} // namespace

void open_encodings()
{
    // The code page tables are part of Windows: nothing to open.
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

void append_as_utf8(std::string& out, std::string_view gbk_bytes)
{
    while (!gbk_bytes.empty()) {
        wchar_t unit = 0;
        std::size_t length = decode_gbk(gbk_bytes, unit);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER, in place of one undecodable byte
            length = 1;
        } else {
            append_utf8(out, unit);
        }
        gbk_bytes.remove_prefix(length);
    }
}

int display_width(std::string_view gbk_bytes)
{
    int width = 0;
    while (!gbk_bytes.empty()) {
        wchar_t unit = 0;
        std::size_t length = decode_gbk(gbk_bytes, unit);
        if (length == 0) {
            width += 1;  // shown as U+FFFD
            length = 1;
        } else if (is_wide(unit)) {
            width += 2;
        } else if (unit >= 0x20) {
            width += 1;
        }
        gbk_bytes.remove_prefix(length);
    }
    return width;
}

std::size_t gbk_character_length(std::string_view bytes)
{
    wchar_t unit = 0;
    return bytes.empty() ? 0 : decode_gbk(bytes, unit);
}

void append_as_utf16(std::wstring& out, std::string_view gbk_bytes)
{
    while (!gbk_bytes.empty()) {
        wchar_t unit = 0;
        std::size_t length = decode_gbk(gbk_bytes, unit);
        out += length == 0 ? L'\xFFFD' : unit;  // U+FFFD in place of one undecodable byte
        gbk_bytes.remove_prefix(length == 0 ? 1 : length);
    }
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
