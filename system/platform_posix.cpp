// The operating-system layer on POSIX systems.
#include "shell/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <malloc.h>
#include <sys/mman.h>
#include <vector>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// ===== Console ================================================================================

namespace {

volatile std::sig_atomic_t signal_seen = 0;
sigset_t mask_while_waiting;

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

} // namespace

void open_console_streams()
{
    signal_seen = 0;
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
}

bool console_speaks_utf8()
{
    std::setlocale(LC_CTYPE, "");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

long read_console(char* buffer, std::size_t size)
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

void write_console(const char* bytes, std::size_t size)
{
    write_all(STDOUT_FILENO, bytes, size);  // a console that has gone away cannot be told so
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

const char* data_file_path()
{
    // The register lives in the working directory; the name is UTF-8, as POSIX file systems
    // name files today, while the content stays GBK.
    return u8"设备管理系统.txt";
}

open_result open_data_file(data_file& file, std::string& reason)
{
    int fd = open(data_file_path(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = system_reason();
        return errno == ENOENT ? open_result::missing : open_result::failed;
    }
    file.handle = fd;
    return open_result::opened;
}

std::size_t data_file_size(const data_file& file)
{
    struct stat status {};
    if (fstat(static_cast<int>(file.handle), &status) != 0 || status.st_size < 0)
        return 0;
    return static_cast<std::size_t>(status.st_size);
}

long read_data_file(data_file& file, char* buffer, std::size_t size, std::string& reason)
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

void close_data_file(data_file& file)
{
    close(static_cast<int>(file.handle));
}

namespace {

// The file that saving replaces: the target of the data file when it is a symbolic link, so the
// link itself survives.
std::string replacement_target()
{
    char resolved[PATH_MAX];
    if (realpath(data_file_path(), resolved) != nullptr)
        return resolved;
    return data_file_path();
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

bool begin_replacement(replacement& copy, std::string& reason)
{
    copy.target_path = replacement_target();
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

// ===== Memory =================================================================================

namespace {

#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)

// What one allocation of size bytes takes of the heap: the allocator keeps a word of its own
// beside each and rounds the whole up to 16 bytes.
std::size_t heap_share(std::size_t size)
{
    return (size + sizeof(std::size_t) + 15) & ~std::size_t(15);
}

#if !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23  // Linux 5.14; an older kernel refuses it, and nothing is lost
#endif

// The stretch of heap the records are about to fill. Written before the thread that reads it
// starts, and only once a run in practice (a large register is loaded once).
char* fault_in_start = nullptr;
std::size_t fault_in_size = 0;

void* fault_in(void*)
{
    madvise(fault_in_start, fault_in_size, MADV_POPULATE_WRITE);
    return nullptr;
}

// Faults in the pages of [start, start + size) on a thread of their own, so that the kernel
// clears fresh pages while the register is read into the ones before them. The thread takes no
// signal: every one still reaches the main thread, the only one that waits for input. If the
// thread cannot start, the pages are faulted in as the records fill them, as they would be.
void fault_in_ahead(char* start, std::size_t size)
{
    fault_in_start = start;
    fault_in_size = size;
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t helper;
    if (pthread_create(&helper, nullptr, fault_in, nullptr) == 0)
        pthread_detach(helper);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

#endif

} // namespace

void prepare_memory_for(std::size_t count, std::size_t size)
{
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    // A large register is a million records, each allocated on its own from the heap, and every
    // 4 KiB page of them would cost a page fault: a third of a start. So the heap is grown once
    // by all of them, that stretch is marked for huge pages (one fault maps 2 MiB) and faulted
    // in ahead of the records, and it is handed back to the allocator, which keeps it for them.
    constexpr std::size_t huge_page = std::size_t(2) << 20;
    constexpr std::size_t piece = std::size_t(16) << 20;
    std::size_t bytes = count * heap_share(size);
    if (bytes < 4 * huge_page)
        return;
    mallopt(M_MMAP_THRESHOLD, 2 * piece);    // pieces come from the heap itself
    mallopt(M_TRIM_THRESHOLD, bytes + piece);  // and stay in it once freed
    char* start = static_cast<char*>(sbrk(0));
    std::vector<void*> pieces;
    for (std::size_t grown = 0; grown < bytes; grown += piece)
        pieces.push_back(std::malloc(piece));
    char* end = static_cast<char*>(sbrk(0));
    auto first_huge = reinterpret_cast<std::uintptr_t>(start + huge_page - 1) & ~(huge_page - 1);
    char* aligned = reinterpret_cast<char*>(first_huge);
    if (end > aligned) {
        madvise(aligned, static_cast<std::size_t>(end - aligned), MADV_HUGEPAGE);
        // Only what the records will fill: the rest of the last piece stays untouched.
        char* filled = std::min(end, start + bytes);
        if (filled > aligned)
            fault_in_ahead(aligned, static_cast<std::size_t>(filled - aligned));
    }
    for (void* p : pieces)
        std::free(p);
#else
    (void)count;
    (void)size;
#endif
}

// ===== Lock ===================================================================================

namespace {
int lock_fd = -1;
}

bool lock_register()
{
    // The lock is held on the directory that holds the data file: saving replaces the file
    // itself, but never its directory, so the lock stays valid across every save.
    lock_fd = open(directory_of(replacement_target()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
