// What the Windows files of the operating-system layer share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <windows.h>

// The system's reason for the error code, in English (the program's messages are words of its
// own around it), or its number where the system has no plain text for it.
std::string windows_reason(DWORD code);

// The reason for the calling thread's last error.
std::string last_reason();

// UTF-8 text as UTF-16, for the system's wide calls, and back.
std::wstring wide(const std::string& utf8);
std::string narrow_utf8(const std::wstring& text);

// Reads up to size bytes from h, fewer only at the end (of the file, or of a pipe whose writer
// closed it): at offset, or where h stands when at_offset is false. Returns the count, or -1 with
// the system's reason.
long read_all(HANDLE h, char* bytes, std::size_t size, bool at_offset, std::uint64_t offset, std::string& reason);
