// The operating-system layer on Windows.
//
// On a console the UTF-8 the program writes there is converted to UTF-16 for WriteConsoleW, and
// what ReadConsoleW gives back to GBK, so the dialogue reads correctly whatever the console's
// code page.
// Redirected to a file or a pipe, it writes and reads the GBK bytes unchanged, with "\n" line
// ends, as on any other system.
#include "system/platform.h"

#include "system/clock_calls.h"
#include "system/encoding.h"
#include "system/output_calls.h"
#include "system/windows_calls.h"

#include <cstdio>
#include <cwchar>
#include <ctime>
#include <cwctype>
#include <string>
#include <windows.h>
#include <shellapi.h>

namespace {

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

}  // namespace

// ===== Console ================================================================================

namespace {

// The signal numbers the run's end is reported with, as on POSIX: a hangup, and Ctrl-C.
constexpr LONG hangup = 1;
constexpr LONG interrupt = 2;

// Ctrl-C or Ctrl-Break, the console window being closed, the user logging off or the system
// shutting down: the main thread is woken from its read and ends the run as at the end of input. For a
// closing console Windows ends the process once this returns, so it returns only when the run is
// over.
BOOL WINAPI on_console_event(DWORD event)
{
    bool interrupted = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    InterlockedExchange(&windows.streams.ending, interrupted ? interrupt : hangup);
    CancelSynchronousIo(windows.streams.main_thread);
    if (!interrupted)
        WaitForSingleObject(windows.streams.run_over, INFINITE);
    return TRUE;
}

// Reads typed text from the console, converted to GBK; false at its end (Ctrl-Z) or when
// interrupted.
bool read_typed()
{
    wchar_t typed[1024];
    DWORD units = 0;
    if (!ReadConsoleW(windows.streams.input, typed, 1024, &units, nullptr) || units == 0 || typed[0] == 0x1A)
        return false;
    append_typed_utf16(windows.streams.converted_ahead, typed, units, unstorable_mark);
    return true;
}

// Hands out what was converted ahead, as much as fits.
long hand_out(char* buffer, std::size_t size)
{
    std::size_t n = windows.streams.converted_ahead.size() < size ? windows.streams.converted_ahead.size() : size;
    windows.streams.converted_ahead.copy(buffer, n);
    windows.streams.converted_ahead.erase(0, n);
    return static_cast<long>(n);
}

// Reads redirected input, which is GBK bytes already.
long read_redirected(char* buffer, std::size_t size)
{
    DWORD got = 0;
    if (!ReadFile(windows.streams.input, buffer, static_cast<DWORD>(size), &got, nullptr))
        return 0;
    return static_cast<long>(got);
}

// Finds the standard streams and which of them are consoles, whose text is converted.
void find_standard_streams()
{
    windows.streams.input = GetStdHandle(STD_INPUT_HANDLE);
    windows.streams.output = GetStdHandle(STD_OUTPUT_HANDLE);
    windows.streams.errors = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    windows.streams.input_is_console = GetConsoleMode(windows.streams.input, &mode) != 0;
    windows.streams.output_is_console = GetConsoleMode(windows.streams.output, &mode) != 0;
    windows.streams.errors_is_console = GetConsoleMode(windows.streams.errors, &mode) != 0;
}

// Writes bytes to h: UTF-8 to a console, as UTF-16 through WriteConsoleW; GBK elsewhere, as they
// are. A failed write is dropped: a console that has gone away cannot be told so.
void write_converted(HANDLE h, bool is_console, const char* bytes, std::size_t size)
{
    if (!is_console) {
        write_all(h, bytes, size);
        return;
    }
    if (size == 0)
        return;
    // A listing converts a megabyte at a time. UTF-8 takes no more UTF-16 units than it has
    // bytes.
    std::wstring& text = windows.streams.widened;
    if (text.size() < size)
        text.resize(size);
    int units = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), &text[0], static_cast<int>(size));
    DWORD written = 0;
    WriteConsoleW(h, text.data(), static_cast<DWORD>(units), &written, nullptr);
}

}  // namespace

void open_console_streams()
{
    find_standard_streams();
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &windows.streams.main_thread, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    windows.streams.run_over = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    windows.streams.ending = 0;
    windows.streams.converted_ahead.clear();
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void close_console_streams()
{
    if (windows.streams.run_over != nullptr)
        SetEvent(windows.streams.run_over);
}

bool console_converts()
{
    return windows.streams.output_is_console;
}

bool console_error_converts()
{
    return windows.streams.errors_is_console;
}

long read_console(char* buffer, std::size_t size)
{
    if (windows.streams.ending != 0)
        return -1;
    if (!windows.streams.input_is_console) {
        long got = read_redirected(buffer, size);
        return windows.streams.ending != 0 ? -1 : got;
    }
    while (windows.streams.converted_ahead.empty()) {
        bool got = read_typed();
        if (windows.streams.ending != 0)
            return -1;
        if (!got)
            return 0;
    }
    return hand_out(buffer, size);
}

void write_console(const char* bytes, std::size_t size)
{
    write_converted(windows.streams.output, windows.streams.output_is_console, bytes, size);
}

bool console_shows_utf8()
{
    // Here the dialogue's text, the table's too, is composed in GBK and converted to UTF-8 on its
    // way out (ui/console_output.h); write_console then widens it to the console's UTF-16.
    return false;
}

std::vector<std::string> program_arguments(int, char**)
{
    // The ANSI arguments are in the code page, which cannot hold every name of a file.
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(narrow_utf8(words[i]));
    LocalFree(words);
    return arguments;
}

bool arguments_in_utf8()
{
    return true;  // program_arguments widens them from UTF-16
}

void open_command_streams()
{
    find_standard_streams();
}

namespace {

// What end_command_on_signal prepared: the notice's bytes as standard error shows them, in
// storage of their own, which no destructor frees before an event that comes at the run's end.
char command_stop_notice[512];
std::size_t command_stop_notice_size = 0;

// The signal number a console event stands for, as on_console_event notes it.
LONG signal_of(DWORD event)
{
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? interrupt : hangup;
}

// A console event that ends a command at once: the notice written, the process ended.
BOOL WINAPI write_stop_notice_and_end(DWORD event)
{
    write_console_error(command_stop_notice, command_stop_notice_size);
    ExitProcess(static_cast<UINT>(128 + signal_of(event)));
    return TRUE;
}

// A console event while a command holds them: noted, for the command to end itself.
BOOL WINAPI note_command_event(DWORD event)
{
    InterlockedExchange(&windows.streams.ending, signal_of(event));
    return TRUE;
}

}  // namespace

void end_command_on_signal(std::string_view notice)
{
    command_stop_notice_size = notice.copy(command_stop_notice, sizeof command_stop_notice);
    SetConsoleCtrlHandler(write_stop_notice_and_end, TRUE);
}

void hold_ending_signals()
{
    SetConsoleCtrlHandler(note_command_event, TRUE);
    SetConsoleCtrlHandler(write_stop_notice_and_end, FALSE);
}

void end_by_signal(int number)
{
    ExitProcess(static_cast<UINT>(128 + number));
}

void write_console_error(const char* bytes, std::size_t size)
{
    write_converted(windows.streams.errors, windows.streams.errors_is_console, bytes, size);
}

bool write_standard_output(const char* bytes, std::size_t size, std::string& reason)
{
    if (write_all(windows.streams.output, bytes, size))
        return true;
    reason = last_reason();
    return false;
}

int console_width()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!windows.streams.output_is_console || !GetConsoleScreenBufferInfo(windows.streams.output, &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool console_is_terminal()
{
    return windows.streams.output_is_console;
}

bool input_is_terminal()
{
    return windows.streams.input_is_console;
}

int ending_signal()
{
    return static_cast<int>(windows.streams.ending);
}

void end_run_on_map_fault(std::string_view)
{
    // Windows maps no data file.
}

// ===== Data file ==============================================================================

std::string default_data_file_path()
{
    return std::string("d:/") + data_file_name;
}

open_result open_for_reading(const std::string& path, file_reader& file, std::string& reason)
{
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, any_share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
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
    return read_all(handle_of(file.handle), buffer, size, false, 0, reason);
}

void close_reader(file_reader& file)
{
    CloseHandle(handle_of(file.handle));
}

file_reader standard_input_reader()
{
    return {reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE))};
}

bool regular_file_size(file_reader& file, std::uint64_t& size)
{
    LARGE_INTEGER bytes;
    if (GetFileType(handle_of(file.handle)) != FILE_TYPE_DISK || !GetFileSizeEx(handle_of(file.handle), &bytes))
        return false;
    size = static_cast<std::uint64_t>(bytes.QuadPart);
    return true;
}

namespace {

// The volume and index that name a file whatever path leads to it.
bool file_information(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
    HANDLE h =
        CreateFileW(wide(path).c_str(), 0, any_share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return known;
}

}  // namespace

bool is_same_file(const std::string& path, const std::string& other)
{
    BY_HANDLE_FILE_INFORMATION one, two;
    return file_information(path, one) && file_information(other, two) &&
           one.dwVolumeSerialNumber == two.dwVolumeSerialNumber && one.nFileIndexHigh == two.nFileIndexHigh &&
           one.nFileIndexLow == two.nFileIndexLow;
}

// ===== The register's file ====================================================================

namespace {

// Gives the file at copy_path the owner, group and access list of the one at target.
bool copy_security(const std::string& target, const std::string& copy_path)
{
    SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    GetFileSecurityW(wide(target).c_str(), wanted, nullptr, 0, &size);
    if (size == 0)
        return false;
    std::string descriptor(size, '\0');
    return GetFileSecurityW(wide(target).c_str(), wanted, &descriptor[0], size, &size) &&
           SetFileSecurityW(wide(copy_path).c_str(), wanted, &descriptor[0]);
}

// Takes the named mutex that stands for the register at its full path: it belongs to the
// process, so it ends with it, and it names the register rather than the file, so replacing the
// file keeps it. Global, so programs of other logon sessions on this machine see it too.
register_open lock_named(const std::string& full_path, register_lock& lock, std::string& reason)
{
    std::wstring name = L"Global\\labequip-register-";
    for (wchar_t c : wide(full_path))
        name += c == L'\\' || c == L'/' ? L'|' : static_cast<wchar_t>(towlower(c));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        // Refused access means it exists already, made by another user's program.
        if (GetLastError() == ERROR_ACCESS_DENIED)
            return register_open::held_elsewhere;
        reason = last_reason();
        return register_open::lock_failed;
    }
    lock.value = reinterpret_cast<std::intptr_t>(mutex);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        release_register(lock);
        return register_open::held_elsewhere;
    }
    return register_open::opened;
}

// Makes sure the file at path is a register file, creating it empty when it is missing and
// create is set.
register_open check_file(const std::string& path, bool create, bool& created, std::string& reason)
{
    created = false;
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, any_share, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        reason = windows_reason(code);
        return code == ERROR_FILE_NOT_FOUND ? register_open::missing : register_open::unreadable;
    }
    created = create && GetLastError() != ERROR_ALREADY_EXISTS;
    bool disk_file = GetFileType(h) == FILE_TYPE_DISK;
    CloseHandle(h);
    if (!disk_file) {
        reason = own_reason::not_regular_file;
        return register_open::unreadable;
    }
    return register_open::opened;
}

// Why the file at full_path is not there beyond its own absence: its drive or its folder is
// missing (then nothing can be read or made there). Null when the folder is there.
const char* missing_place(const std::string& full_path)
{
    bool on_drive = full_path.size() > 2 && full_path[1] == ':';
    if (on_drive && GetDriveTypeW(wide(full_path.substr(0, 3)).c_str()) == DRIVE_NO_ROOT_DIR)
        return own_reason::drive_missing;
    // "d:" alone is the drive's current folder, not its root.
    std::string folder_path = folder_of_path(full_path);
    if (folder_path.size() == 2 && on_drive)
        folder_path += "\\";
    DWORD folder = GetFileAttributesW(wide(folder_path).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return own_reason::folder_missing;
    return nullptr;
}

}  // namespace

register_open claim_register(const std::string& path, bool create, register_file& file, std::string& reason)
{
    wchar_t full[MAX_PATH];
    DWORD length = GetFullPathNameW(wide(path).c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        reason = length == 0 ? last_reason() : own_reason::path_too_long;
        return register_open::unreadable;
    }
    file.path = narrow_utf8(std::wstring(full, length));
    if (const char* missing = missing_place(file.path)) {
        reason = missing;
        return register_open::unreadable;
    }
    DWORD attributes = GetFileAttributesW(full);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = own_reason::is_directory;
        return register_open::unreadable;
    }
    register_open locked = lock_named(file.path, file.lock, reason);
    if (locked != register_open::opened)
        return locked;
    register_open checked = check_file(file.path, create, file.created, reason);
    if (checked != register_open::opened)
        release_register(file.lock);
    return checked;
}

void release_register(register_lock& lock)
{
    if (lock.value != -1)
        CloseHandle(reinterpret_cast<HANDLE>(lock.value));
    lock = register_lock{};
}

// The named mutex stands for the register's path, not for the file there: it holds the new file.
register_open move_register_lock(register_lock&, storage_file, std::string&)
{
    return register_open::opened;
}

const char* const characters_no_file_name_holds = "/\\:";

std::string user_state_folder()
{
    wchar_t local[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    std::wstring base = length > 0 && length < MAX_PATH ? std::wstring(local, length) : L".";
    return narrow_utf8(base) + "\\labequip";
}

// ===== Files a command writes =================================================================

bool status_of(const std::string& path, path_status& status, std::string& reason)
{
    HANDLE h =
        CreateFileW(wide(path).c_str(), 0, any_share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND) {
            reason = windows_reason(code);
            return false;
        }
        status = {path_kind::missing, 0};
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool disk = GetFileType(h) == FILE_TYPE_DISK;
    bool known = disk && GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!disk)
        status = {path_kind::stream, 0};
    else if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        status = {path_kind::directory, 0};
    else
        status = {path_kind::regular, known ? info.nNumberOfLinks : 1};
    return true;
}

bool link_target(const std::string&, std::string&)
{
    return false;  // Windows follows a link itself wherever the file is opened or made
}

bool full_path(const std::string& path, std::string& full, std::string& reason)
{
    wchar_t made[MAX_PATH];
    DWORD length = GetFullPathNameW(wide(path).c_str(), MAX_PATH, made, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        reason = length == 0 ? last_reason() : own_reason::path_too_long;
        return false;
    }
    full = narrow_utf8(std::wstring(made, length));
    return true;
}

std::string folder_of_path(const std::string& path)
{
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string path_in_folder(const std::string& folder, const std::string& name)
{
    return folder + "\\" + name;
}

std::vector<std::string> names_in_folder(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(narrow_utf8(found.cFileName));
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

bool create_marked_file(const std::string& stem, std::intptr_t& handle, std::string& made, std::string& reason)
{
    for (int tries = 0; tries < 100; ++tries) {
        unsigned tag = static_cast<unsigned>(GetTickCount64()) ^ (GetCurrentProcessId() << 16) ^
                       (++windows.marked_files_made * 7919);
        char digits[16];
        std::snprintf(digits, sizeof digits, "%06x", tag & 0xFFFFFF);
        made = stem + digits;
        // Shared for reading only: while it is open, no other run can remove it.
        HANDLE h = CreateFileW(wide(made).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            handle = reinterpret_cast<std::intptr_t>(h);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    made.clear();
    return fail_with_last_error(reason);
}

bool open_for_writing(const std::string& path, std::intptr_t& handle, std::string& reason)
{
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return fail_with_last_error(reason);
    handle = reinterpret_cast<std::intptr_t>(h);
    return true;
}

bool write_handle(std::intptr_t handle, const char* bytes, std::size_t size, std::string& reason)
{
    return write_all(handle_of(handle), bytes, size) || fail_with_last_error(reason);
}

bool close_handle(std::intptr_t handle, std::string& reason)
{
    return CloseHandle(handle_of(handle)) || fail_with_last_error(reason);
}

bool take_on_identity(std::intptr_t, const std::string& made, const std::string& old)
{
    return copy_security(old, made);
}

bool rename_over_file(const std::string& from, const std::string& to, std::string& reason)
{
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
           fail_with_last_error(reason);
}

void sync_folder(const std::string&)
{
    // MOVEFILE_WRITE_THROUGH has made the rename last.
}

void remove_if_abandoned(const std::string& path)
{
    // A file a run is writing is open without FILE_SHARE_DELETE, so it cannot be removed.
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        DeleteFileW(wide(path).c_str());
}

// ----- Local time --------------------------------------------------------------------------

bool local_clock_fields(std::int64_t seconds, std::tm& parts, long& offset_seconds)
{
    __time64_t moment = static_cast<__time64_t>(seconds);
    if (_localtime64_s(&parts, &moment) != 0)
        return false;
    // The local clock's fields read as if they were UTC, less the moment: the offset then.
    std::tm as_utc = parts;
    __time64_t shifted = _mkgmtime64(&as_utc);
    if (shifted == -1)
        return false;
    offset_seconds = static_cast<long>(shifted - moment);
    return true;
}

bool moment_of_local_fields(std::tm& parts, std::int64_t& seconds)
{
    __time64_t moment = _mktime64(&parts);
    if (moment == -1)
        return false;
    seconds = static_cast<std::int64_t>(moment);
    return true;
}

// Large pages need a right that a user rarely has: the system's own pages are taken.
void advise_large_pages(void*, std::size_t) {}
