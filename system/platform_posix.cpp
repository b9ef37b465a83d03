// The operating-system layer on POSIX systems.
#include "system/platform.h"

#include "system/encoding.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// ===== Console ================================================================================

namespace {

volatile std::sig_atomic_t signal_seen = 0;
sigset_t mask_while_waiting;
bool converting = false;

// Typed UTF-8 not converted yet (a character whose last bytes are still to come), and GBK
// converted but not handed out yet.
std::string typed_ahead;
std::string converted_ahead;

void note_signal(int number)
{
    signal_seen = number;
}

std::string system_reason()
{
    return std::strerror(errno);
}

// Writes all of size bytes to fd, again after an interruption. Returns false, errno set, when a
// write fails.
bool write_all(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        ssize_t put = write(fd, bytes, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return false;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// Reads up to size bytes of standard input as they come: the count, 0 at its end, -1 when a
// signal that ends the run arrived while waiting.
long read_standard_input(char* buffer, std::size_t size)
{
    for (;;) {
        if (signal_seen != 0)
            return -1;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (ppoll(&input, 1, nullptr, &mask_while_waiting) < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        ssize_t got = read(STDIN_FILENO, buffer, size);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno != EINTR && errno != EAGAIN)
            return 0;  // an input that fails for good has ended
    }
}

// Converts what the UTF-8 terminal typed until there is GBK to hand out. Returns false at the
// end of input, or when a signal ended the wait (then ending_signal() tells).
bool convert_more_typed()
{
    while (converted_ahead.empty()) {
        char typed[1 << 16];
        long got = read_standard_input(typed, sizeof typed);
        if (got < 0)
            return false;
        if (got == 0) {
            if (typed_ahead.empty())
                return false;
            append_typed_utf8(converted_ahead, typed_ahead, true, unstorable_mark);
            typed_ahead.clear();
            continue;
        }
        typed_ahead.append(typed, static_cast<std::size_t>(got));
        std::size_t taken = append_typed_utf8(converted_ahead, typed_ahead, false, unstorable_mark);
        typed_ahead.erase(0, taken);
    }
    return true;
}

} // namespace

void open_console_streams()
{
    signal_seen = 0;
    typed_ahead.clear();
    converted_ahead.clear();
    // A closed pipe on standard output must not kill the program before it has saved.
    std::signal(SIGPIPE, SIG_IGN);

    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // The two signals stay blocked except while the program waits for input, so they end a
    // wait and never interrupt a save or an operation half done.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGHUP);
    sigaddset(&ending, SIGTERM);
    sigprocmask(SIG_BLOCK, &ending, &mask_while_waiting);
    sigdelset(&mask_while_waiting, SIGHUP);
    sigdelset(&mask_while_waiting, SIGTERM);

    // A UTF-8 locale is a UTF-8 terminal; its character widths are the ones display_width uses.
    std::setlocale(LC_CTYPE, "");
    converting = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    open_encodings();
}

void close_console_streams()
{
    // Nothing waits for the program's end on POSIX.
}

bool console_converts()
{
    return converting;
}

long read_console(char* buffer, std::size_t size)
{
    if (!converting)
        return read_standard_input(buffer, size);
    if (!convert_more_typed())
        return signal_seen != 0 ? -1 : 0;
    std::size_t n = std::min(size, converted_ahead.size());
    converted_ahead.copy(buffer, n);
    converted_ahead.erase(0, n);
    return static_cast<long>(n);
}

void write_console(const char* bytes, std::size_t size)
{
    // A console that has gone away cannot be told so: a failed write is dropped.
    if (!converting) {
        write_all(STDOUT_FILENO, bytes, size);
        return;
    }
    static std::string utf8;
    utf8.clear();
    append_as_utf8(utf8, std::string_view(bytes, size));
    write_all(STDOUT_FILENO, utf8.data(), utf8.size());
}

int console_width()
{
    winsize size{};
    if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

int ending_signal()
{
    return signal_seen;
}

// ===== Data file ==============================================================================

std::string default_data_file_path()
{
    // The register lives in the working directory; the name is UTF-8, as POSIX file systems
    // name files today, while the content stays GBK.
    return data_file_name;
}

open_result open_for_reading(const std::string& path, file_reader& file, std::string& reason)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = system_reason();
        return errno == ENOENT ? open_result::missing : open_result::failed;
    }
    file.handle = fd;
    return open_result::opened;
}

long read_file(file_reader& file, char* buffer, std::size_t size, std::string& reason)
{
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = read(static_cast<int>(file.handle), buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = system_reason();
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

void close_reader(file_reader& file)
{
    close(static_cast<int>(file.handle));
}

namespace {

// The file that saving replaces: the target of path when it is a symbolic link, so the link
// itself survives.
std::string replacement_target(const std::string& path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    return path;
}

std::string directory_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The permission bits the new copy gets: the old file's, or what creating the file would give.
mode_t permissions_for(const std::string& target)
{
    struct stat old {};
    if (stat(target.c_str(), &old) == 0)
        return old.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool sync_directory(const std::string& directory, std::string& reason)
{
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        reason = system_reason();
        return false;
    }
    bool synced = fsync(fd) == 0;
    if (!synced)
        reason = system_reason();
    close(fd);
    return synced;
}

} // namespace

bool begin_replacement(const std::string& path, replacement& copy, std::string& reason)
{
    copy.target_path = replacement_target(path);
    std::string name = copy.target_path + ".XXXXXX";
    int fd = mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0) {
        reason = system_reason();
        return false;
    }
    copy.handle = fd;
    copy.temp_path = name;
    if (fchmod(fd, permissions_for(copy.target_path)) != 0) {
        reason = system_reason();
        abandon_replacement(copy);
        return false;
    }
    return true;
}

bool write_replacement(replacement& copy, const char* bytes, std::size_t size, std::string& reason)
{
    if (!write_all(static_cast<int>(copy.handle), bytes, size)) {
        reason = system_reason();
        return false;
    }
    // Starts writing what is written so far to the disk, so the final sync has little left to
    // wait for.
    sync_file_range(static_cast<int>(copy.handle), 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

bool commit_replacement(replacement& copy, std::string& reason)
{
    int fd = static_cast<int>(copy.handle);
    copy.handle = -1;
    if (fsync(fd) != 0) {
        reason = system_reason();
        close(fd);
        abandon_replacement(copy);
        return false;
    }
    if (close(fd) != 0 || rename(copy.temp_path.c_str(), copy.target_path.c_str()) != 0) {
        reason = system_reason();
        abandon_replacement(copy);
        return false;
    }
    return sync_directory(directory_of(copy.target_path), reason);
}

void abandon_replacement(replacement& copy)
{
    if (copy.handle >= 0)
        close(static_cast<int>(copy.handle));
    copy.handle = -1;
    unlink(copy.temp_path.c_str());
}

// ===== Lock ===================================================================================

namespace {
int lock_fd = -1;
}

bool lock_register(const std::string& path)
{
    // The lock is held on the directory that holds the data file: saving replaces the file
    // itself, but never its directory, so the lock stays valid across every save.
    lock_fd = open(directory_of(replacement_target(path)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_fd < 0)
        return true;  // nothing to lock on; saving will report what is wrong with the place
    if (flock(lock_fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    bool held_elsewhere = errno == EWOULDBLOCK;
    unlock_register();
    return !held_elsewhere;
}

void unlock_register()
{
    if (lock_fd >= 0)
        close(lock_fd);
    lock_fd = -1;
}
