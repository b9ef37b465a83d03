// The register's file on POSIX systems: finding it, locking it, and saving it so that no moment
// of a save, and no crash, can leave it damaged or take it away from the people it belongs to.
#include "system/platform.h"

#include "system/posix_calls.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// The marks in the names of the files a save makes. A copy being written ends in new_mark and
// six random characters; a whole copy kept while the register is overwritten in place ends in
// copy_mark. Nothing else is ever removed.
const char* const new_mark = ".labequip-new-";
const char* const copy_mark = ".labequip-copy";

// The lock: the register's file itself, open for as long as the run holds it.
int lock_fd = -1;

std::string directory_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Syncs a directory, so that a name made or removed in it lasts. Only a help: a directory that
// cannot be opened for it (one that may be written but not read) does not undo what was done.
void sync_directory(const std::string& directory)
{
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

bool fail(std::string& reason)
{
    reason = system_reason();
    return false;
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
            return fail(reason);
        std::string next(pointed, static_cast<std::size_t>(length));
        at = next[0] == '/' ? next : directory_of(at) + "/" + next;
    }
}

// The file's path with its folder's true name, so that every path to one register names it
// alike (and so its copies in the state folder).
bool true_path(const std::string& target, std::string& path, std::string& reason)
{
    char folder[PATH_MAX];
    if (realpath(directory_of(target).c_str(), folder) == nullptr)
        return fail(reason);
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
claim_result open_for_lock(const std::string& path, bool create, bool& created, int& fd, std::string& reason)
{
    created = false;
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0) {
        if (!is_register(status, reason))
            return claim_result::refused;
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    } else if (errno == ENOENT && create) {
        fd = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        created = fd >= 0;
    } else if (errno == ENOENT) {
        reason = system_reason();
        return claim_result::missing;
    } else {
        fd = -1;
    }
    if (fd < 0) {
        reason = system_reason();
        return claim_result::refused;
    }
    if (fstat(fd, &status) != 0 || !is_register(status, reason)) {
        close(fd);
        return claim_result::refused;
    }
    return claim_result::claimed;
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

// ----- Copies ------------------------------------------------------------------------------

// The user's own folder for copies of registers whose folder takes no new file.
std::string state_folder()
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

// Makes the state folder and the folders above it, for this user alone.
bool make_state_folder(const std::string& folder, std::string& reason)
{
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(reason);
        if (slash == std::string::npos)
            return true;
    }
}

// Where the copies of the register at path begin their names: beside it, and in the state folder.
std::string beside_stem(const std::string& path)
{
    return path;
}

std::string state_stem(const std::string& path)
{
    return state_folder() + "/" + state_copy_name(path);
}

// Creates a new copy whose name begins with stem. Returns its descriptor, or -1 with errno set.
int create_copy(const std::string& stem, std::string& copy_path)
{
    copy_path = stem + new_mark + "XXXXXX";
    int fd = mkostemp(&copy_path[0], O_CLOEXEC);
    if (fd < 0)
        copy_path.clear();
    return fd;
}

// Writes the whole of the file at from over the file open at to, then makes it that long and
// syncs it.
bool overwrite_from(const std::string& from, int to, std::string& reason)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(reason);
    static char buffer[1 << 20];
    off_t size = 0;
    bool whole = lseek(to, 0, SEEK_SET) == 0;
    while (whole) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        whole = write_all(to, buffer, static_cast<std::size_t>(got));
        size += got;
    }
    whole = whole && ftruncate(to, size) == 0 && fsync(to) == 0;
    if (!whole)
        reason = system_reason();
    close(in);
    return whole;
}

bool overwrite_file(const std::string& from, const std::string& target, std::string& reason)
{
    int fd = open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(reason);
    bool done = overwrite_from(from, fd, reason);
    if (close(fd) != 0 && done)
        return fail(reason);
    return done;
}

// ----- Keeping what the file is --------------------------------------------------------------

// Copies the extended attributes of the file at from (its ACL among them) to the copy at fd.
bool copy_extended_attributes(const std::string& from, int fd)
{
    ssize_t size = listxattr(from.c_str(), nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;
    std::vector<char> names(static_cast<std::size_t>(size) + 1);
    size = listxattr(from.c_str(), names.data(), names.size());
    if (size < 0)
        return false;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        ssize_t length = getxattr(from.c_str(), name, nullptr, 0);
        if (length < 0)
            return false;
        std::vector<char> value(static_cast<std::size_t>(length) + 1);
        length = getxattr(from.c_str(), name, value.data(), value.size());
        if (length < 0 || fsetxattr(fd, name, value.data(), static_cast<std::size_t>(length), 0) != 0)
            return false;
    }
    return true;
}

// Whether the copy at fd, renamed over the file described by old, keeps everything the file is:
// the copy is given the file's owner, group, mode and extended attributes here, and a file
// with more than one name would lose the others.
bool copy_can_take_place(const std::string& target, const struct stat& old, int fd)
{
    if (old.st_nlink != 1)
        return false;
    struct stat made {};
    if (fstat(fd, &made) != 0)
        return false;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    return fchmod(fd, old.st_mode & 07777) == 0 && copy_extended_attributes(target, fd);
}

// Whether a failed rename means the file cannot be replaced at all, so it must be overwritten.
bool cannot_be_replaced(int error)
{
    return error == EBUSY || error == EXDEV || error == EACCES || error == EPERM || error == EROFS;
}

// Renames the whole, synced copy over the file, and moves the lock to it. Returns false with
// errno set when the rename fails.
bool rename_over(replacement& copy)
{
    int fd = static_cast<int>(copy.handle);
    // The copy is locked before it takes the file's place, so the register is locked throughout.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || rename(copy.temp_path.c_str(), copy.target_path.c_str()) != 0)
        return false;
    sync_directory(directory_of(copy.target_path));
    if (lock_fd >= 0)
        close(lock_fd);
    lock_fd = fd;
    copy.handle = -1;
    return true;
}

// Overwrites the file in place from the whole, synced copy, which is first given its kept name
// so that a crash from here on leaves it for the next start.
bool write_in_place(replacement& copy, std::string& reason)
{
    close(static_cast<int>(copy.handle));
    copy.handle = -1;
    std::string kept = copy.temp_path.substr(0, copy.temp_path.rfind(new_mark)) + copy_mark;
    if (rename(copy.temp_path.c_str(), kept.c_str()) != 0) {
        fail(reason);
        unlink(copy.temp_path.c_str());
        return false;
    }
    copy.temp_path.clear();
    sync_directory(directory_of(kept));
    if (!overwrite_file(kept, copy.target_path, reason))
        return false;  // the kept copy stays: the next start completes the save from it
    unlink(kept.c_str());
    sync_directory(directory_of(kept));
    return true;
}

// Removes the files in folder whose names begin with prefix and that belong to this user.
void remove_marked(const std::string& folder, const std::string& prefix)
{
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return;  // a folder that cannot be read keeps its files
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        struct stat status {};
        std::string path = folder + "/" + name;
        if (name.compare(0, prefix.size(), prefix) == 0 && lstat(path.c_str(), &status) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == geteuid())
            unlink(path.c_str());
    }
    closedir(listing);
}

// The kept copy of an interrupted save of the register at path, beside it or in the state folder,
// or "" when there is none.
std::string kept_copy_of(const std::string& path)
{
    for (const std::string& stem : {beside_stem(path), state_stem(path)}) {
        std::string kept = stem + copy_mark;
        struct stat status {};
        if (lstat(kept.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid())
            return kept;
    }
    return "";
}

} // namespace

// ===== Claiming the register ==================================================================

claim_result claim_register(const std::string& path, bool create, register_file& file, std::string& reason)
{
    std::string target;
    if (!follow_links(path, target, reason) || !true_path(target, file.path, reason))
        return claim_result::refused;
    // A save of another program may put a new file in the place of the one opened; then the
    // lock is taken again, on that one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = -1;
        claim_result opened = open_for_lock(file.path, create && attempt == 0, file.created, fd, reason);
        if (opened != claim_result::claimed)
            return opened;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            bool held = errno == EWOULDBLOCK;
            reason = system_reason();
            close(fd);
            return held ? claim_result::held_elsewhere : claim_result::lock_failed;
        }
        if (still_names(file.path, fd)) {
            lock_fd = fd;
            return claim_result::claimed;
        }
        close(fd);
    }
    reason = own_reason::replaced_again_and_again;
    return claim_result::lock_failed;
}

void release_register()
{
    if (lock_fd >= 0)
        close(lock_fd);
    lock_fd = -1;
}

bool complete_interrupted_save(const register_file& file, bool& completed, std::string& reason)
{
    completed = false;
    std::string kept = kept_copy_of(file.path);
    if (kept.empty())
        return true;
    if (!overwrite_file(kept, file.path, reason))
        return false;
    unlink(kept.c_str());
    sync_directory(directory_of(kept));
    completed = true;
    return true;
}

void remove_leftover_copies(const register_file& file)
{
    remove_marked(directory_of(file.path), name_of(beside_stem(file.path)) + new_mark);
    remove_marked(state_folder(), name_of(state_stem(file.path)) + new_mark);
}

// ===== Saving =================================================================================

bool begin_replacement(const std::string& path, replacement& copy, std::string& reason)
{
    copy.target_path = path;
    copy.handle = -1;
    struct stat old {};
    if (stat(path.c_str(), &old) != 0)
        return fail(reason);
    int fd = create_copy(beside_stem(path), copy.temp_path);
    if (fd < 0) {
        // The folder takes no new file: the copy goes to the user's own state folder, and the
        // file is overwritten in place.
        std::string folder = state_folder();
        if (!make_state_folder(folder, reason))
            return false;
        fd = create_copy(state_stem(path), copy.temp_path);
        if (fd < 0)
            return fail(reason);
        copy.in_place = true;
    } else {
        copy.in_place = !copy_can_take_place(path, old, fd);
    }
    copy.handle = fd;
    if (copy.in_place && fchmod(fd, 0600) != 0) {
        fail(reason);
        abandon_replacement(copy);
        return false;
    }
    return true;
}

bool write_replacement(replacement& copy, const char* bytes, std::size_t size, std::string& reason)
{
    if (!write_all(static_cast<int>(copy.handle), bytes, size))
        return fail(reason);
    // Starts writing what is written so far to the disk, so the final sync has little left to
    // wait for.
    sync_file_range(static_cast<int>(copy.handle), 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

bool commit_replacement(replacement& copy, std::string& reason)
{
    if (fsync(static_cast<int>(copy.handle)) != 0) {
        fail(reason);
        abandon_replacement(copy);
        return false;
    }
    if (!copy.in_place) {
        if (rename_over(copy)) {
            // A copy kept by an earlier save that failed is older than the file now.
            for (const std::string& stem : {beside_stem(copy.target_path), state_stem(copy.target_path)})
                unlink((stem + copy_mark).c_str());
            return true;
        }
        if (!cannot_be_replaced(errno)) {
            fail(reason);
            abandon_replacement(copy);
            return false;
        }
        copy.in_place = true;
    }
    return write_in_place(copy, reason);
}

void abandon_replacement(replacement& copy)
{
    if (copy.handle >= 0)
        close(static_cast<int>(copy.handle));
    copy.handle = -1;
    if (!copy.temp_path.empty())
        unlink(copy.temp_path.c_str());
}
