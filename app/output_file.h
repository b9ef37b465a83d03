// The file an export writes, by the same rules on every platform, over the few calls of
// system/output_calls.h that each platform file provides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The file an export writes. It is no register: no lock, no copy kept. What --output names is
// written as it is when it is a stream (a device, a FIFO, a pipe behind /dev/stdout), never
// replaced; a socket or a folder is refused; a symbolic link is followed. A regular file, or a
// name where there is none yet, is written whole through a new file beside it that is synced
// and renamed over it, where that keeps what the file is (its owner, group, permissions, other
// names); otherwise it is written in place. The new file's name carries output_mark and six
// random characters, and such a file left by a killed export is removed by the next export into
// its folder.

// How the output is being written.
enum class output_way {
    replaced,  // through a new file, renamed over the old one once whole
    in_place,  // over the old file: a kill midway leaves it partly written
    as_is,     // a stream, written as it goes
};

struct output_file {
    std::intptr_t handle;
    output_way way;
    std::string temp_path;  // replaced: the new file while it is written
    std::string path;       // the file written (its links followed)
    std::uint64_t written;  // bytes written so far
};

// The mark in the name of an export's new file while it is written.
constexpr const char* output_mark = ".labequip-export-";

// Opens the output at path as the rules above say, and removes what killed exports left in its
// folder. Returns false with the reason (the system's, or an own_reason) when it cannot be
// written; nothing is left behind then.
bool begin_output_file(const std::string& path, output_file& file, std::string& reason);

bool write_output_file(output_file& file, const char* bytes, std::size_t size, std::string& reason);

// Finishes the output: the new file synced and renamed over the old one, or the file written in
// place cut to its new length and synced, or the stream closed. When a new file cannot take
// the old one's place it is removed and the old one is as it was.
bool commit_output_file(output_file& file, std::string& reason);

// Gives up the output: a new file is removed; a file written in place stays as far as it came.
void abandon_output_file(output_file& file);

// Whether an output at path would be written into the file at file_path: the same file (through
// links or another name), or, where neither is there yet, the name it would be made under.
bool output_would_write(const std::string& path, const std::string& file_path);
