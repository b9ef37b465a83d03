// What the Windows files of the operating-system layer share.
#pragma once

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
