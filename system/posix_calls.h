// What the POSIX files of the operating-system layer share.
#pragma once

#include <cstddef>
#include <string>

// The system's reason for the failure errno holds.
std::string system_reason();

// Writes all of size bytes to fd, again after an interruption. Returns false, errno set, when a
// write fails.
bool write_all(int fd, const char* bytes, std::size_t size);

// Reads up to size bytes from fd, again after an interruption, fewer only at the end: at offset,
// or where fd stands when offset is negative (a pipe, a terminal). Returns the count, or -1 with
// the system's reason.
long read_all(int fd, char* bytes, std::size_t size, long long offset, std::string& reason);
