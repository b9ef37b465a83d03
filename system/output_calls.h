// The few calls on files that the writing of a command's output file is made of, one set per
// platform (platform_posix.cpp, platform_windows.cpp), beside the storage's own (file_calls.h:
// cutting, syncing and removing a file). What is done with them, which file is
// replaced and which written in place, is decided once, in app/output_file.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class path_kind {
    missing,  // nothing there (or a symbolic link that points nowhere)
    regular,  // a file on a disk
    directory,
    socket,
    stream,  // anything else that takes bytes as they come: a device, a FIFO, a pipe, a console
};

// What is at a path, its symbolic links followed.
struct path_status {
    path_kind kind;
    std::uint64_t links;  // regular: the names the file has
};

// Sets status to what is at path. Returns false with the system's reason when that cannot be
// told (no access to a folder on the way).
bool status_of(const std::string& path, path_status& status, std::string& reason);

// When path is a symbolic link, sets target to where it points (a relative link taken from the
// link's folder) and returns true; false for anything else.
bool link_target(const std::string& path, std::string& target);

// The full path of the existing file at path, its folders' true names and links followed.
bool full_path(const std::string& path, std::string& full, std::string& reason);

// The folder that holds path ("." for a bare name), and the name of path within it.
std::string folder_of_path(const std::string& path);
std::string path_in_folder(const std::string& folder, const std::string& name);

// The names in folder (none when it cannot be read).
std::vector<std::string> names_in_folder(const std::string& folder);

// Creates a new file named stem and six random characters, for writing, with the permissions a
// new file gets. While it is open it is held, so that remove_if_abandoned leaves it alone.
bool create_marked_file(const std::string& stem, std::intptr_t& handle, std::string& made, std::string& reason);

// Opens the existing file or stream at path for writing, as it is: nothing is created or cut.
bool open_for_writing(const std::string& path, std::intptr_t& handle, std::string& reason);

bool write_handle(std::intptr_t handle, const char* bytes, std::size_t size, std::string& reason);

// Closes the handle. Returns false with the system's reason when the close reports a failure.
bool close_handle(std::intptr_t handle, std::string& reason);

// Gives the new file open at handle (at made) what the file at old is beside its bytes: its
// owner, group, permissions and other attributes (an ACL). Returns false when one of them cannot
// be given, so that the new file in old's place would change who may use it.
bool take_on_identity(std::intptr_t handle, const std::string& made, const std::string& old);

// Renames from over to in one step.
bool rename_over_file(const std::string& from, const std::string& to, std::string& reason);

// Makes what was renamed in folder last; only a help, so a folder that cannot be synced is
// passed over.
void sync_folder(const std::string& folder);

// Removes the file at path when it is a regular file of this user that no run holds (one that a
// killed run left behind). Anything else is left as it is.
void remove_if_abandoned(const std::string& path);
