// What the POSIX files of the operating-system layer share.
#pragma once

#include <cstddef>
#include <string>

// The system's reason for the failure errno holds.
std::string system_reason();

// Writes all of size bytes to fd, again after an interruption. Returns false, errno set, when a
// write fails.
bool write_all(int fd, const char* bytes, std::size_t size);
