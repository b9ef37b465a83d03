// The storage's file calls on Windows.
#include "system/file_calls.h"

#include "system/platform.h"
#include "system/windows_calls.h"

#include <windows.h>

namespace {

// Carries out the storage's operations through Win32 handles and gathers them into one table of
// functions, `files`, through which they are called. Opening turns a HANDLE into the integer
// inside a storage_file; reads, writes, syncs, cuts and identity queries turn it back for each
// call, and close_file ends its life. Reads and writes name their own offset, so callers share no
// current position. Calls that can fail report the cause through reason, and the two mapping and
// unnamed-file entries always refuse.
HANDLE handle_of(storage_file file)
{
    return reinterpret_cast<HANDLE>(file.value);
}

open_result open_existing(const std::string& path, bool writable, storage_file& file, std::string& reason)
{
    DWORD access = GENERIC_READ | (writable ? GENERIC_WRITE : 0);
    HANDLE h =
        CreateFileW(wide(path).c_str(), access, any_share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // The code is saved first, since a later system call may overwrite the thread's last
        // error. Only a missing file counts as missing; a missing folder on the way is a failure.
        DWORD code = GetLastError();
        reason = windows_reason(code);
        return code == ERROR_FILE_NOT_FOUND ? open_result::missing : open_result::failed;
    }
    // Pipes, consoles and other devices can be opened by name too; the handle is closed here
    // because the caller receives none on failure.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        reason = own_reason::not_regular_file;
        return open_result::failed;
    }
    file.value = reinterpret_cast<std::intptr_t>(h);
    return open_result::opened;
}

// A new file inherits its folder's permissions on Windows, as the data file beside it did.
bool open_or_create_like(const std::string& path, const std::string&, storage_file& file, std::string& reason)
{
    // OPEN_ALWAYS keeps the contents of a file that already exists and creates an empty one
    // otherwise.
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, any_share, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return fail_with_last_error(reason);
    file.value = reinterpret_cast<std::intptr_t>(h);
    return true;
}

long read_at(storage_file file, char* bytes, std::size_t size, std::uint64_t offset, std::string& reason)
{
    return read_all(handle_of(file), bytes, size, true, offset, reason);
}

bool write_at(storage_file file, const char* bytes, std::size_t size, std::uint64_t offset, std::string& reason)
{
    std::size_t done = 0;
    while (done < size) {
        // One WriteFile may take fewer bytes than asked, so the position moves with done: after
        // 4096 bytes written at offset 8192, the next write starts at 12288.
        OVERLAPPED where = overlapped_at(offset + done);
        DWORD n = 0;
        if (!WriteFile(handle_of(file), bytes + done, static_cast<DWORD>(size - done), &n, &where) || n == 0)
            return fail_with_last_error(reason);
        done += n;
    }
    return true;
}

bool sync(storage_file file, std::string& reason)
{
    // FlushFileBuffers needs a handle with write access, so a file opened with writable false
    // cannot be synced.
    return FlushFileBuffers(handle_of(file)) || fail_with_last_error(reason);
}

bool truncate_file(storage_file file, std::uint64_t size, std::string& reason)
{
    // Sets the end through the handle without moving a file pointer; a size beyond the present end
    // lengthens the file.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof end) ||
           fail_with_last_error(reason);
}

bool identity(storage_file file, file_identity& id, std::string& reason)
{
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    // Both queries must succeed before id is touched, so a failure leaves the caller's value as it
    // was.
    if (!GetFileInformationByHandle(handle_of(file), &info) ||
        !GetFileInformationByHandleEx(handle_of(file), FileBasicInfo, &basic, sizeof basic))
        return fail_with_last_error(reason);
    id.device = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, which a 32-bit value could not hold: high 2 and
    // low 5 give 8589934597. Below, the epoch is subtracted before multiplying by 100, as
    // present-day ticks since 1601 would overflow 64 signed bits.
    id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // The system's 100-nanosecond ticks since 1601, as nanoseconds since 1970.
    id.change_time = (basic.ChangeTime.QuadPart - ticks_before_1970) * 100;
    id.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return true;
}

void close_file(storage_file file)
{
    // -1 is INVALID_HANDLE_VALUE as an integer, so a storage_file holding no file may be passed.
    if (file.value != -1)
        CloseHandle(handle_of(file));
}

std::string user_name()
{
    wchar_t name[256];
    DWORD length = sizeof name / sizeof name[0];
    if (!GetUserNameW(name, &length) || length == 0)
        return "?";
    // On success length counts the terminating null, which is left out.
    return narrow_utf8(std::wstring(name, length - 1));
}

// Microseconds since 1970 from the system's 100-nanosecond ticks since 1601.
std::int64_t clock_now()
{
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    std::int64_t ticks = (static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return (ticks - ticks_before_1970) / 10;
}

bool remove_file(const std::string& path, std::string& reason)
{
    return DeleteFileW(wide(path).c_str()) || fail_with_last_error(reason);
}

// Not needed here: the Windows build has no register in a database to cache.
bool create_unnamed(storage_file&, std::string& reason)
{
    reason = "no unnamed files on this platform";
    return false;
}

bool make_folders(const std::string& folder, std::string& reason)
{
    // The search starts at index 3 to pass over a drive root such as C:\. For C:\a\b it makes
    // C:\a, then, with no slash left, the whole path. A folder already there is accepted, so
    // repeating the call succeeds.
    for (std::size_t slash = folder.find_first_of("/\\", 3);; slash = folder.find_first_of("/\\", slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (!CreateDirectoryW(wide(part).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return fail_with_last_error(reason);
        if (slash == std::string::npos)
            return true;
    }
}

// Windows reads the register into memory, as it always did.
bool map_read_only(storage_file, std::uint64_t, file_map&, std::string& reason)
{
    reason = "no map on this platform";
    return false;
}

// Nothing to release, since map_read_only never hands out a map.
void unmap(const file_map&) {}

// Opened for its identity alone, since Windows tells a file's index only through a handle.
open_result path_identity(const std::string& path, file_identity& id, std::string& reason)
{
    storage_file file;
    open_result opened = open_existing(path, false, file, reason);
    if (opened != open_result::opened)
        return opened;
    // The result is kept until the handle is closed, so neither outcome leaks it.
    bool known = identity(file, id, reason);
    close_file(file);
    return known ? open_result::opened : open_result::failed;
}

// The system's lazy writer takes the bytes to the disk as it sees fit.
void start_writeback(storage_file, std::uint64_t, std::uint64_t) {}

}  // namespace

file_calls platform_file_calls()
{
    // Entries are matched by position to the members of file_calls. Some share a signature, such
    // as remove_file and make_folders, so swapping them would still compile.
    return {open_existing,  open_or_create_like, read_at,   write_at,      sync,           truncate_file,
            identity,       close_file,          user_name, clock_now,     remove_file,    make_folders,
            create_unnamed, map_read_only,       unmap,     path_identity, start_writeback};
}

// Filled by a call at start-up, so static initialisers in other source files must not rely on it.
file_calls files = platform_file_calls();
