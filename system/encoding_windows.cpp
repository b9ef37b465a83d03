// Conversion between GBK (Windows code page 936) and UTF-8 or UTF-16 through the Windows API,
// which has no width rule (no wcwidth) for what it converts.
#include "system/encoding.h"

#include <windows.h>

namespace {

constexpr UINT gbk_code_page = 936;

}  // namespace

void describe_gbk_codes(const char* codes, std::size_t length, std::size_t count, code_description* out)
{
    for (std::size_t i = 0; i < count; ++i) {
        const char* code = codes + i * length;
        wchar_t units[2];
        int got = MultiByteToWideChar(gbk_code_page, MB_ERR_INVALID_CHARS, code, static_cast<int>(length), units, 2);
        out[i].whole = got == 1;
        out[i].code_point = out[i].whole ? static_cast<char32_t>(units[0]) : 0;
        out[i].width_known = false;
    }
}

bool open_encodings(std::string&)
{
    // The code page tables are part of Windows: nothing to open.
    return true;
}

bool utf8_to_gbk(std::string_view utf8, std::string& out)
{
    out.clear();
    if (utf8.empty())
        return true;
    int units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (units == 0)
        return false;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), &wide[0], units);
    BOOL lacking = FALSE;
    int bytes =
        WideCharToMultiByte(gbk_code_page, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr, 0, nullptr, &lacking);
    if (bytes == 0 || lacking)
        return false;
    out.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(gbk_code_page, WC_NO_BEST_FIT_CHARS, wide.data(), units, &out[0], bytes, nullptr, &lacking);
    return !lacking;
}

void append_typed_utf16(std::string& out, const wchar_t* typed, std::size_t units, char unstorable_mark)
{
    for (std::size_t i = 0; i < units; ++i) {
        char bytes[4];
        BOOL lacking = FALSE;
        // A surrogate half has no GBK form on its own, nor does the character of a pair.
        int got = WideCharToMultiByte(gbk_code_page, WC_NO_BEST_FIT_CHARS, typed + i, 1, bytes, sizeof bytes, nullptr,
                                      &lacking);
        if (got <= 0 || lacking)
            out += unstorable_mark;
        else
            out.append(bytes, static_cast<std::size_t>(got));
    }
}
