// What the Windows files of the operating-system layer share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <windows.h>

// The console's streams as the layer keeps them for the run.
struct console_streams {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
    HANDLE errors = INVALID_HANDLE_VALUE;
    bool input_is_console = false;
    bool output_is_console = false;
    bool errors_is_console = false;
    HANDLE main_thread = nullptr;
    HANDLE run_over = nullptr;  // set once the run has ended
    volatile LONG ending = 0;   // the console event that ends the run, as its handler notes it
    // GBK converted from what was typed but not handed out yet.
    std::string converted_ahead;
    // What a console write is widened into: grown to the largest write, never shrunk.
    std::wstring widened;
};

// What the Windows files of the layer keep for the run, in one place.
struct windows_state {
    console_streams streams;
    unsigned marked_files_made = 0;  // a count mixed into each marked file's name
};

extern windows_state windows;

// The system's reason for the error code, in English (the program's messages are words of its
// own around it), or its number where the system has no plain text for it.
std::string windows_reason(DWORD code);

// Every share is allowed: the register's lock is a named mutex, not a file's handle.
constexpr DWORD any_share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The system's file times count 100-nanosecond ticks from 1601; this many of them lie before 1970.
constexpr std::int64_t ticks_before_1970 = 116444736000000000LL;

// Where an overlapped call reads or writes: offset bytes into the file.
OVERLAPPED overlapped_at(std::uint64_t offset);

// The reason for the calling thread's last error.
std::string last_reason();

// Sets reason to the reason for the calling thread's last error. Returns false, the failure.
bool fail_with_last_error(std::string& reason);

// UTF-8 text as UTF-16, for the system's wide calls, and back.
std::wstring wide(const std::string& utf8);
std::string narrow_utf8(const std::wstring& text);

// Reads up to size bytes from h, fewer only at the end (of the file, or of a pipe whose writer
// closed it): at offset, or where h stands when at_offset is false. Returns the count, or -1 with
// the system's reason.
long read_all(HANDLE h, char* bytes, std::size_t size, bool at_offset, std::uint64_t offset, std::string& reason);
