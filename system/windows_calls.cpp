// What the Windows files of the operating-system layer share.
#include "system/windows_calls.h"

// Carries errors, text and file positions between the Windows API and the layer's own strings and
// counts. A failure passes from GetLastError through windows_reason into a caller's reason string,
// so last_reason and fail_with_last_error must run before another API call replaces the thread's
// code. read_all builds on the same pieces, placing each read with overlapped_at.
std::string windows_reason(DWORD code)
{
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
    std::string reason(text, length);
    // System messages usually end in ".\r\n", stripped so that the reason fits inside a sentence.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    bool plain = !reason.empty();
    // One byte of 0x80 or above rejects the whole text, as its code page need not be UTF-8; code 5
    // then gives "Windows error 5".
    for (char c : reason)
        plain = plain && static_cast<unsigned char>(c) < 0x80;
    return plain ? reason : "Windows error " + std::to_string(code);
}

windows_state windows;

std::string last_reason()
{
    return windows_reason(GetLastError());
}

bool fail_with_last_error(std::string& reason)
{
    reason = last_reason();
    return false;
}

std::wstring wide(const std::string& utf8)
{
    // The first call only measures. With the length passed explicitly, no terminator is counted.
    int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], units);
    return text;
}

std::string narrow_utf8(const std::wstring& text)
{
    int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], bytes, nullptr, nullptr);
    return out;
}

OVERLAPPED overlapped_at(std::uint64_t offset)
{
    // Offset 0x100000002 splits into Offset 2 and OffsetHigh 1.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

long read_all(HANDLE h, char* bytes, std::size_t size, bool at_offset, std::uint64_t offset, std::string& reason)
{
    std::size_t got = 0;
    while (got < size) {
        // A short read continues after the bytes already got.
        OVERLAPPED where = overlapped_at(offset + got);
        DWORD n = 0;
        if (!ReadFile(h, bytes + got, static_cast<DWORD>(size - got), &n, at_offset ? &where : nullptr)) {
            DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE)
                break;  // the file's end, or a pipe's writer has closed it
            reason = windows_reason(code);
            return -1;
        }
        // A synchronous read at the handle's own position reports the file's end as success with
        // zero bytes.
        if (n == 0)
            break;
        got += n;
    }
    return static_cast<long>(got);
}
