// The storage's file calls on POSIX systems.
#include "system/file_calls.h"

#include "system/platform.h"
#include "system/posix_calls.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <cstdint>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace {

int fd_of(storage_file file)
{
    return static_cast<int>(file.value);
}

open_result open_existing(const std::string& path, bool writable, storage_file& file, std::string& reason)
{
    int fd = open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        bool missing = errno == ENOENT;
        reason = system_reason();
        return missing ? open_result::missing : open_result::failed;
    }
    struct stat status {};
    bool stated = fstat(fd, &status) == 0;
    if (!stated || !S_ISREG(status.st_mode)) {
        reason = stated ? own_reason::not_regular_file : system_reason();
        close(fd);
        return open_result::failed;
    }
    file.value = fd;
    return open_result::opened;
}

// A new file takes the group and permission bits of like_path's file, so that the people who
// share that file share this one; what the user may not give it is left as created.
void take_group_and_mode(int fd, const std::string& like_path)
{
    struct stat like {};
    if (stat(like_path.c_str(), &like) != 0)
        return;
    if (fchown(fd, static_cast<uid_t>(-1), like.st_gid) != 0) {
        // Not a group of this user: the file keeps the user's own.
    }
    if (fchmod(fd, like.st_mode & 0666) != 0) {
        // A file system without permission bits: as created.
    }
}

bool open_or_create_like(const std::string& path, const std::string& like_path, storage_file& file, std::string& reason)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        take_group_and_mode(fd, like_path);
    } else if (errno == EEXIST) {
        fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return fail_with_errno(reason);
    file.value = fd;
    return true;
}

long read_at(storage_file file, char* bytes, std::size_t size, std::uint64_t offset, std::string& reason)
{
    return read_all(fd_of(file), bytes, size, static_cast<long long>(offset), reason);
}

bool write_at(storage_file file, const char* bytes, std::size_t size, std::uint64_t offset, std::string& reason)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd_of(file), bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail_with_errno(reason);
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool sync(storage_file file, std::string& reason)
{
    return fsync(fd_of(file)) == 0 || fail_with_errno(reason);
}

void start_writeback(storage_file file, std::uint64_t offset, std::uint64_t size)
{
#ifdef SYNC_FILE_RANGE_WRITE
    sync_file_range(fd_of(file), static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
    (void)offset;
    (void)size;
#endif
}

bool truncate_file(storage_file file, std::uint64_t size, std::string& reason)
{
    return ftruncate(fd_of(file), static_cast<off_t>(size)) == 0 || fail_with_errno(reason);
}

// What status tells of a file: where it lies, when it last changed, its size.
file_identity identity_of(const struct stat& status)
{
    file_identity id;
    id.device = static_cast<std::uint64_t>(status.st_dev);
    id.inode = static_cast<std::uint64_t>(status.st_ino);
    id.change_time = static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    id.size = static_cast<std::uint64_t>(status.st_size);
    return id;
}

bool identity(storage_file file, file_identity& id, std::string& reason)
{
    struct stat status {};
    if (fstat(fd_of(file), &status) != 0)
        return fail_with_errno(reason);
    id = identity_of(status);
    return true;
}

void close_file(storage_file file)
{
    if (file.value >= 0)
        close(fd_of(file));
}

// The passwd name of the effective user, or its number where it has none.
std::string user_name()
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(geteuid());
}

std::int64_t clock_now()
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

bool remove_file(const std::string& path, std::string& reason)
{
    return unlink(path.c_str()) == 0 || fail_with_errno(reason);
}

// In the folder for temporary files, unlinked at once where O_TMPFILE is not there to make it so.
bool create_unnamed(storage_file& file, std::string& reason)
{
    const char* folder = std::getenv("TMPDIR");
    std::string base = folder != nullptr && folder[0] == '/' ? folder : "/tmp";
    int fd = open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string path = base + "/labequip-cache-XXXXXX";
        fd = mkostemp(&path[0], O_CLOEXEC);
        if (fd >= 0)
            unlink(path.c_str());
    }
    if (fd < 0)
        return fail_with_errno(reason);
    file.value = fd;
    return true;
}

bool make_folders(const std::string& folder, std::string& reason)
{
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return fail_with_errno(reason);
        if (slash == std::string::npos)
            return true;
    }
}

// The address room is reserved first, whole pages and one more, all zero; the file is mapped over
// its start. The slack page past the file's last page is then never the file's, so a read there
// finds zeros even where the file ends on a page boundary.
bool map_read_only(storage_file file, std::uint64_t size, file_map& map, std::string& reason)
{
    std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    if (size > SIZE_MAX - 2 * page) {
        errno = EFBIG;
        return fail_with_errno(reason);
    }
    std::uint64_t length = (size + page - 1) / page * page + page;
    void* room = mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED)
        return fail_with_errno(reason);
    if (size > 0 &&
        mmap(room, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE | MAP_FIXED, fd_of(file), 0) == MAP_FAILED) {
        reason = system_reason();
        munmap(room, static_cast<std::size_t>(length));
        return false;
    }
    map = {static_cast<const char*>(room), size, static_cast<std::size_t>(length)};
    return true;
}

void unmap(const file_map& map)
{
    if (map.length > 0)
        munmap(const_cast<char*>(map.bytes), map.length);
}

open_result path_identity(const std::string& path, file_identity& id, std::string& reason)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        bool missing = errno == ENOENT;
        reason = system_reason();
        return missing ? open_result::missing : open_result::failed;
    }
    id = identity_of(status);
    return open_result::opened;
}

}  // namespace

file_calls platform_file_calls()
{
    return {open_existing,  open_or_create_like, read_at,   write_at,      sync,           truncate_file,
            identity,       close_file,          user_name, clock_now,     remove_file,    make_folders,
            create_unnamed, map_read_only,       unmap,     path_identity, start_writeback};
}

file_calls files = platform_file_calls();
