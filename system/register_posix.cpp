// The register's file on POSIX systems: finding it and locking it.
#include "system/platform.h"

#include "system/output_calls.h"
#include "system/posix_calls.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string name_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ----- Finding the file -------------------------------------------------------------------

// Follows the symbolic links from path to the file they lead to, which may not exist. A link is
// followed only when it belongs to this user or to root, as the kernel does in a shared folder.
bool follow_links(const std::string& path, std::string& target, std::string& reason)
{
    std::string at = path;
    for (int hops = 0;; ++hops) {
        struct stat link {};
        if (lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            target = at;
            return true;
        }
        if (hops == 40) {
            reason = std::strerror(ELOOP);
            return false;
        }
        if (link.st_uid != geteuid() && link.st_uid != 0) {
            reason = own_reason::foreign_link;
            return false;
        }
        char pointed[PATH_MAX];
        ssize_t length = readlink(at.c_str(), pointed, sizeof pointed - 1);
        if (length < 0)
            return fail_with_errno(reason);
        std::string next(pointed, static_cast<std::size_t>(length));
        at = next[0] == '/' ? next : folder_of_path(at) + "/" + next;
    }
}

// The file's path with its folder's true name, so that every path to one register names it
// alike (and so its copies in the state folder).
bool true_path(const std::string& target, std::string& path, std::string& reason)
{
    char folder[PATH_MAX];
    if (realpath(folder_of_path(target).c_str(), folder) == nullptr)
        return fail_with_errno(reason);
    path = std::string(folder) + (std::strcmp(folder, "/") == 0 ? "" : "/") + name_of(target);
    return true;
}

// Why a file that exists is no register: a register is a regular file.
bool is_register(const struct stat& status, std::string& reason)
{
    if (S_ISREG(status.st_mode))
        return true;
    reason = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : own_reason::not_regular_file;
    return false;
}

// Opens the register's file for its lock, creating it empty when it is missing and create is
// set. Never waits: a FIFO is refused, not opened for a writer to come.
register_open open_for_lock(const std::string& path, bool create, bool& created, int& fd, std::string& reason)
{
    created = false;
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0) {
        if (!is_register(status, reason))
            return register_open::unreadable;
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    } else if (errno == ENOENT && create) {
        fd = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        created = fd >= 0;
    } else if (errno == ENOENT) {
        reason = system_reason();
        return register_open::missing;
    } else {
        fd = -1;
    }
    if (fd < 0) {
        reason = system_reason();
        return register_open::unreadable;
    }
    if (fstat(fd, &status) != 0 || !is_register(status, reason)) {
        close(fd);
        return register_open::unreadable;
    }
    return register_open::opened;
}

// Whether path still names the file open at fd: a save by another program may have put a new
// file in its place between the open and the lock.
bool still_names(const std::string& path, int fd)
{
    struct stat named {};
    struct stat held {};
    return stat(path.c_str(), &named) == 0 && fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}

}  // namespace

// ===== Claiming the register ==================================================================

register_open claim_register(const std::string& path, bool create, register_file& file, std::string& reason)
{
    std::string target;
    if (!follow_links(path, target, reason) || !true_path(target, file.path, reason))
        return register_open::unreadable;
    // A save of another program may put a new file in the place of the one opened; then the
    // lock is taken again, on that one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = -1;
        register_open opened = open_for_lock(file.path, create && attempt == 0, file.created, fd, reason);
        if (opened != register_open::opened)
            return opened;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            bool held = errno == EWOULDBLOCK;
            reason = system_reason();
            close(fd);
            return held ? register_open::held_elsewhere : register_open::lock_failed;
        }
        if (still_names(file.path, fd)) {
            file.lock.value = fd;
            return register_open::opened;
        }
        close(fd);
    }
    reason = own_reason::replaced_again_and_again;
    return register_open::lock_failed;
}

void release_register(register_lock& lock)
{
    if (lock.value >= 0)
        close(static_cast<int>(lock.value));
    lock = register_lock{};
}

register_open move_register_lock(register_lock& lock, storage_file file, std::string& reason)
{
    // A descriptor of its own, so that the lock lasts however the caller reopens the file.
    int fd = fcntl(static_cast<int>(file.value), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        reason = system_reason();
        return register_open::lock_failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        bool held = errno == EWOULDBLOCK;
        reason = system_reason();
        close(fd);
        return held ? register_open::held_elsewhere : register_open::lock_failed;
    }
    release_register(lock);
    lock.value = fd;
    return register_open::opened;
}

const char* const characters_no_file_name_holds = "/";

std::string user_state_folder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.local/state";
    }
    return base + "/labequip";
}
