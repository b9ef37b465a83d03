// The operating-system layer on Windows.
//
// On a console the program's GBK is converted to UTF-16 for WriteConsoleW and what ReadConsoleW
// gives back to GBK, so the dialogue reads correctly whatever the console's code page.
// Redirected to a file or a pipe, it writes and reads the GBK bytes unchanged, with "\n" line
// ends, as on any other system.
#include "system/platform.h"

#include "system/encoding.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>
#include <windows.h>

namespace {

std::string windows_reason(DWORD code)
{
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    bool plain = !reason.empty();
    for (char c : reason)
        plain = plain && static_cast<unsigned char>(c) < 0x80;
    return plain ? reason : "Windows error " + std::to_string(code);
}

std::string last_reason()
{
    return windows_reason(GetLastError());
}

std::wstring wide(const std::string& utf8)
{
    int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], units);
    return text;
}

HANDLE handle_of(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// Writes all of size bytes to a file or pipe. Returns false, the error kept for GetLastError,
// when a write fails.
bool write_all(HANDLE h, const char* bytes, std::size_t size)
{
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(h, bytes, static_cast<DWORD>(size), &written, nullptr) || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

} // namespace

// ===== Console ================================================================================

namespace {

HANDLE input = INVALID_HANDLE_VALUE;
HANDLE output = INVALID_HANDLE_VALUE;
bool input_is_console = false;
bool output_is_console = false;
HANDLE main_thread = nullptr;
HANDLE run_over = nullptr;  // set once the run has saved and ended
volatile LONG ending = 0;

// GBK converted from what was typed but not handed out yet.
std::string converted_ahead;

// The console window is being closed, or the user logs off or the system shuts down: the main
// thread is woken from its read and saves as at the end of input. Windows ends the process once
// this returns, so it returns only when the run is over.
BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
        return FALSE;  // Ctrl-C and Ctrl-Break keep their default
    InterlockedExchange(&ending, 1);
    CancelSynchronousIo(main_thread);
    WaitForSingleObject(run_over, INFINITE);
    return TRUE;
}

// Reads typed text from the console, converted to GBK; false at its end (Ctrl-Z) or when
// interrupted.
bool read_typed()
{
    wchar_t typed[1024];
    DWORD units = 0;
    if (!ReadConsoleW(input, typed, 1024, &units, nullptr) || units == 0 || typed[0] == 0x1A)
        return false;
    append_typed_utf16(converted_ahead, typed, units, unstorable_mark);
    return true;
}

// Hands out what was converted ahead, as much as fits.
long hand_out(char* buffer, std::size_t size)
{
    std::size_t n = converted_ahead.size() < size ? converted_ahead.size() : size;
    converted_ahead.copy(buffer, n);
    converted_ahead.erase(0, n);
    return static_cast<long>(n);
}

// Reads redirected input, which is GBK bytes already.
long read_redirected(char* buffer, std::size_t size)
{
    DWORD got = 0;
    if (!ReadFile(input, buffer, static_cast<DWORD>(size), &got, nullptr))
        return 0;
    return static_cast<long>(got);
}

} // namespace

void open_console_streams()
{
    input = GetStdHandle(STD_INPUT_HANDLE);
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    input_is_console = GetConsoleMode(input, &mode) != 0;
    output_is_console = GetConsoleMode(output, &mode) != 0;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    run_over = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ending = 0;
    converted_ahead.clear();
    open_encodings();
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void close_console_streams()
{
    if (run_over != nullptr)
        SetEvent(run_over);
}

bool console_converts()
{
    return output_is_console;
}

long read_console(char* buffer, std::size_t size)
{
    if (ending != 0)
        return -1;
    if (!input_is_console) {
        long got = read_redirected(buffer, size);
        return ending != 0 ? -1 : got;
    }
    while (converted_ahead.empty()) {
        bool got = read_typed();
        if (ending != 0)
            return -1;
        if (!got)
            return 0;
    }
    return hand_out(buffer, size);
}

void write_console(const char* bytes, std::size_t size)
{
    // A console that has gone away cannot be told so: a failed write is dropped.
    if (!output_is_console) {
        write_all(output, bytes, size);
        return;
    }
    static std::wstring text;
    text.clear();
    append_as_utf16(text, std::string_view(bytes, size));
    DWORD written = 0;
    WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int console_width()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!output_is_console || !GetConsoleScreenBufferInfo(output, &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

int ending_signal()
{
    return ending != 0 ? 1 : 0;  // reported like a hangup
}

// ===== Data file ==============================================================================

std::string default_data_file_path()
{
    return std::string("d:/") + data_file_name;
}

open_result open_for_reading(const std::string& path, file_reader& file, std::string& reason)
{
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        reason = windows_reason(code);
        return code == ERROR_FILE_NOT_FOUND ? open_result::missing : open_result::failed;
    }
    file.handle = reinterpret_cast<std::intptr_t>(h);
    return open_result::opened;
}

long read_file(file_reader& file, char* buffer, std::size_t size, std::string& reason)
{
    std::size_t got = 0;
    while (got < size) {
        DWORD n = 0;
        if (!ReadFile(handle_of(file.handle), buffer + got, static_cast<DWORD>(size - got), &n, nullptr)) {
            reason = last_reason();
            return -1;
        }
        if (n == 0)
            break;
        got += n;
    }
    return static_cast<long>(got);
}

void close_reader(file_reader& file)
{
    CloseHandle(handle_of(file.handle));
}

bool begin_replacement(const std::string& path, replacement& copy, std::string& reason)
{
    copy.target_path = path;
    static unsigned attempt = 0;
    for (int tries = 0; tries < 100; ++tries) {
        unsigned tag = static_cast<unsigned>(GetTickCount64()) ^ (GetCurrentProcessId() << 16) ^ (++attempt * 7919);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%06x", tag & 0xFFFFFF);
        copy.temp_path = copy.target_path + suffix;
        HANDLE h = CreateFileW(wide(copy.temp_path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            copy.handle = reinterpret_cast<std::intptr_t>(h);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            reason = last_reason();
            return false;
        }
    }
    reason = "no free name for the new copy";
    return false;
}

bool write_replacement(replacement& copy, const char* bytes, std::size_t size, std::string& reason)
{
    if (!write_all(handle_of(copy.handle), bytes, size)) {
        reason = last_reason();
        return false;
    }
    return true;
}

bool commit_replacement(replacement& copy, std::string& reason)
{
    HANDLE h = handle_of(copy.handle);
    copy.handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    if (!FlushFileBuffers(h)) {
        reason = last_reason();
        CloseHandle(h);
        abandon_replacement(copy);
        return false;
    }
    if (!CloseHandle(h) || !MoveFileExW(wide(copy.temp_path).c_str(), wide(copy.target_path).c_str(),
                                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        reason = last_reason();
        abandon_replacement(copy);
        return false;
    }
    return true;
}

void abandon_replacement(replacement& copy)
{
    HANDLE h = handle_of(copy.handle);
    if (h != INVALID_HANDLE_VALUE && h != nullptr)
        CloseHandle(h);
    copy.handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    DeleteFileW(wide(copy.temp_path).c_str());
}

// ===== Lock ===================================================================================

namespace {
HANDLE lock = nullptr;
}

bool lock_register(const std::string& path)
{
    // A named mutex for the data file's full path: it belongs to the process, so it ends with
    // it, and it names the register rather than the file, so replacing the file keeps it.
    wchar_t full[MAX_PATH];
    DWORD length = GetFullPathNameW(wide(path).c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return true;  // nothing to lock on; saving will report what is wrong with the place
    std::wstring name = L"labequip-register-";
    for (DWORD i = 0; i < length; ++i)
        name += full[i] == L'\\' || full[i] == L'/' ? L'|' : static_cast<wchar_t>(towlower(full[i]));
    // Global, so programs of other logon sessions on this machine see it too. Refused access
    // means it exists already, made by another user's program.
    lock = CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str());
    if (lock == nullptr)
        return GetLastError() != ERROR_ACCESS_DENIED;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        unlock_register();
        return false;
    }
    return true;
}

void unlock_register()
{
    if (lock != nullptr)
        CloseHandle(lock);
    lock = nullptr;
}
