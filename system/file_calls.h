// The calls the register's storage makes on files, as one table per platform. The commit and
// recovery protocol above is written once against this table; a test replaces an entry to make
// a call fail on purpose (a full disk at the third write, say).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An open file: a descriptor on POSIX, a HANDLE on Windows; -1 for none.
struct storage_file {
    std::intptr_t value = -1;
};

// What identifies a file and tells whether it moved: a file whose identity, status-change time
// and size are the same as before holds what it held, unless it was changed with its times reset.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t change_time = 0;  // nanoseconds since 1970, as the system keeps them
    std::uint64_t size = 0;
};

// What opening a file came to: open, no file there, or a failure with its reason.
enum class open_result { opened, missing, failed };

// A file's first size bytes mapped read only, followed by zero bytes to at least a page past them,
// so that a read running a word past the last byte stays in the map.
struct file_map {
    const char* bytes = nullptr;
    std::uint64_t size = 0;
    std::size_t length = 0;  // what was mapped, slack included; 0 for no map
};

struct file_calls {
    // Opens an existing regular file for reading, or for reading and writing.
    open_result (*open_existing)(const std::string& path, bool writable, storage_file& file, std::string& reason);
    // Creates the file at path for reading and writing if it does not exist (it is opened when
    // it does), with the group and permission bits of the file like_path when it is new.
    bool (*open_or_create_like)(const std::string& path, const std::string& like_path, storage_file& file,
                                std::string& reason);
    // Reads up to size bytes at offset; fewer only at the end. Returns the count, or -1.
    long (*read_at)(storage_file file, char* bytes, std::size_t size, std::uint64_t offset, std::string& reason);
    // Writes all of size bytes at offset.
    bool (*write_at)(storage_file file, const char* bytes, std::size_t size, std::uint64_t offset, std::string& reason);
    // Makes what was written to the file durable.
    bool (*sync)(storage_file file, std::string& reason);
    bool (*truncate)(storage_file file, std::uint64_t size, std::string& reason);
    bool (*identity)(storage_file file, file_identity& id, std::string& reason);
    void (*close)(storage_file file);
    // The name of the user the program runs as.
    std::string (*user_name)();
    // The time now: microseconds since 1970 (UTC).
    std::int64_t (*clock)();
    // Removes the file at path.
    bool (*remove)(const std::string& path, std::string& reason);
    // Makes the folder and the folders above it, for this user alone.
    bool (*make_folders)(const std::string& folder, std::string& reason);
    // Creates a file of no name for reading and writing, removed with its last close: a cache
    // that nothing else sees. Fails with the reason where the system has none to give.
    bool (*create_unnamed)(storage_file& file, std::string& reason);
    // Maps the file's first size bytes read only and private, with the slack file_map promises.
    // Fails with the reason where the system has no map for it (a file too large for the address
    // space, a file system or platform without maps).
    bool (*map_read_only)(storage_file file, std::uint64_t size, file_map& map, std::string& reason);
    void (*unmap)(const file_map& map);
    // The identity of the file that path names now (its links not followed), without opening it:
    // missing when the path names nothing.
    open_result (*path_identity)(const std::string& path, file_identity& id, std::string& reason);
    // Starts writing size bytes from offset, written and not yet synced, to the disk without
    // waiting for them: the sync that follows then finds less to wait for. A hint, which nothing
    // relies on; a system without it does nothing.
    void (*start_writeback)(storage_file file, std::uint64_t offset, std::uint64_t size);
};

// The calls of this platform. Tests may replace entries; the program never does.
extern file_calls files;

// The calls as the platform makes them, to put back what a test replaced.
file_calls platform_file_calls();
