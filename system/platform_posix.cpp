// The operating-system layer on POSIX systems.
#include "system/platform.h"

#include "system/clock_calls.h"
#include "system/encoding.h"
#include "system/output_calls.h"
#include "system/posix_calls.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

posix_state posix;

std::string system_reason()
{
    return std::strerror(errno);
}

bool fail_with_errno(std::string& reason)
{
    reason = system_reason();
    return false;
}

long read_all(int fd, char* bytes, std::size_t size, long long offset, std::string& reason)
{
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = offset < 0 ? read(fd, bytes + got, size - got)
                               : pread(fd, bytes + got, size - got, static_cast<off_t>(offset) + got);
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

// ===== Console ================================================================================

namespace {

// The signals that end a run: a hangup, a termination and Ctrl-C.
const int ending_signals[] = {SIGHUP, SIGTERM, SIGINT};

void note_signal(int number)
{
    posix.signal_seen = number;
}

// Gives each ending signal the handler, with flags, and returns the set of them, for the caller
// to block or unblock.
sigset_t set_ending_handlers(void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigset_t ending;
    sigemptyset(&ending);
    for (int number : ending_signals) {
        sigaction(number, &action, nullptr);
        sigaddset(&ending, number);
    }
    return ending;
}

// Reads up to size bytes of standard input as they come: the count, 0 at its end, -1 when a
// signal that ends the run arrived while waiting.
long read_standard_input(char* buffer, std::size_t size)
{
    for (;;) {
        if (posix.signal_seen != 0)
            return -1;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (ppoll(&input, 1, nullptr, &posix.streams.mask_while_waiting) < 0) {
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
    while (posix.streams.converted_ahead.empty()) {
        char typed[1 << 16];
        long got = read_standard_input(typed, sizeof typed);
        if (got < 0)
            return false;
        if (got == 0) {
            if (posix.streams.typed_ahead.empty())
                return false;
            append_typed_utf8(posix.streams.converted_ahead, posix.streams.typed_ahead, true, unstorable_mark);
            posix.streams.typed_ahead.clear();
            continue;
        }
        posix.streams.typed_ahead.append(typed, static_cast<std::size_t>(got));
        std::size_t taken =
            append_typed_utf8(posix.streams.converted_ahead, posix.streams.typed_ahead, false, unstorable_mark);
        posix.streams.typed_ahead.erase(0, taken);
    }
    return true;
}

// A hangup, a termination and Ctrl-C end the run alike: they are noted, and they stay blocked
// except while the program waits for input or for a console to take output, so they end a wait
// and never interrupt a save or an operation half done.
void watch_ending_signals()
{
    sigset_t blocked = set_ending_handlers(note_signal, 0);
    sigprocmask(SIG_BLOCK, &blocked, &posix.streams.mask_while_waiting);
    for (int number : ending_signals)
        sigdelset(&posix.streams.mask_while_waiting, number);
}

// Whether a locale's name says its codeset is UTF-8 ("zh_CN.UTF-8", "en_US.utf8").
bool names_utf8(const char* name)
{
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr)
        return false;
    std::string codeset;
    for (const char* c = dot + 1; *c != '\0' && *c != '@'; ++c)
        if (*c != '-')
            codeset += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return codeset == "utf8";
}

// The locale's name as the environment gives it: LC_ALL, else LC_CTYPE, else LANG.
const char* locale_name()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0')
            return value;
    }
    return "";
}

// Whether the environment's locale speaks UTF-8: its codeset where it is installed, else what its
// name says. The process's own locale is left as it is.
bool locale_speaks_utf8()
{
    locale_t chosen = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (chosen == static_cast<locale_t>(0))
        return names_utf8(locale_name());
    bool utf8 = std::strcmp(nl_langinfo_l(CODESET, chosen), "UTF-8") == 0;
    freelocale(chosen);
    return utf8;
}

// A UTF-8 locale is a UTF-8 terminal, and its character widths are the ones display_width uses.
// A locale that is not installed still says by its name what the terminal speaks; its widths are
// then those of C.UTF-8.
bool choose_utf8_mode()
{
    bool utf8 = locale_speaks_utf8();
    if (std::setlocale(LC_CTYPE, "") == nullptr && utf8)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    return utf8;
}

// Writes all of size bytes to standard output, unless a signal that ends the run comes while a
// console does not take them: the output then gives way, so that the register is saved. A
// regular file never keeps a write waiting; anything else is written a pipe's worth at a time,
// once it has room for it.
void write_output(const char* bytes, std::size_t size)
{
    struct stat output {};
    if (fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode)) {
        write_all(STDOUT_FILENO, bytes, size);
        return;
    }
    const timespec no_wait{0, 0};
    while (size > 0) {
        pollfd output{STDOUT_FILENO, POLLOUT, 0};
        int ready = ppoll(&output, 1, posix.signal_seen != 0 ? &no_wait : nullptr, &posix.streams.mask_while_waiting);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (output.revents & POLLOUT) == 0)
            return;
        ssize_t put = write(STDOUT_FILENO, bytes, std::min<std::size_t>(size, PIPE_BUF));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
}

// Sets whether the console converts, by the locale.
void choose_console_mode()
{
    posix.streams.converting = choose_utf8_mode();
}

}  // namespace

void open_console_streams()
{
    posix.signal_seen = 0;
    posix.streams.typed_ahead.clear();
    posix.streams.converted_ahead.clear();
    // A closed pipe on standard output must not kill the program before it has saved, nor a
    // file-size limit in the middle of a save: both are failed writes, reported as such.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    watch_ending_signals();
    choose_console_mode();
}

void close_console_streams()
{
    // Nothing waits for the program's end on POSIX.
}

bool console_converts()
{
    return posix.streams.converting;
}

bool console_error_converts()
{
    return posix.streams.converting;
}

long read_console(char* buffer, std::size_t size)
{
    if (!posix.streams.converting)
        return read_standard_input(buffer, size);
    if (!convert_more_typed())
        return posix.signal_seen != 0 ? -1 : 0;
    std::size_t n = std::min(size, posix.streams.converted_ahead.size());
    posix.streams.converted_ahead.copy(buffer, n);
    posix.streams.converted_ahead.erase(0, n);
    return static_cast<long>(n);
}

void write_console(const char* bytes, std::size_t size)
{
    // A console that has gone away cannot be told so: a failed write is dropped.
    write_output(bytes, size);
}

namespace {

// The handler of the fault: the notice written, the run ended, with the two calls a handler may
// make; nothing buffered is sent, and no commit is running once a read faults.
void write_notice_and_end(int)
{
    write_all(STDOUT_FILENO, posix.map_fault_notice.data(), posix.map_fault_notice.size());
    _exit(1);
}

}  // namespace

void end_run_on_map_fault(std::string_view notice)
{
    posix.map_fault_notice.assign(notice);
    struct sigaction action {};
    action.sa_handler = write_notice_and_end;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

bool console_shows_utf8()
{
    return posix.streams.converting;
}

std::vector<std::string> program_arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool arguments_in_utf8()
{
    return locale_speaks_utf8();
}

void open_command_streams()
{
    // A closed output and a file-size limit are failed writes, reported as such.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    choose_console_mode();
}

namespace {

// The handler of a signal that ends a command at once: the notice written with write(2), then
// the signal taken as it would have been without a handler (reset to it on entry, not held).
void write_stop_notice_and_end(int number)
{
    write_all(STDERR_FILENO, posix.command_stop_notice, posix.command_stop_notice_size);
    raise(number);
    _exit(128 + number);
}

// Gives each ending signal the handler, with flags, and takes it out of the blocked ones.
void handle_ending_signals(void (*handler)(int), int flags)
{
    sigset_t ending = set_ending_handlers(handler, flags);
    sigprocmask(SIG_UNBLOCK, &ending, nullptr);
}

}  // namespace

void end_command_on_signal(std::string_view notice)
{
    posix.command_stop_notice_size = notice.copy(posix.command_stop_notice, sizeof posix.command_stop_notice);
    handle_ending_signals(write_stop_notice_and_end, SA_RESETHAND | SA_NODEFER);
}

void hold_ending_signals()
{
    // Restarted, so that no call of a commit fails for a signal that is only noted.
    handle_ending_signals(note_signal, SA_RESTART);
}

void end_by_signal(int number)
{
    std::signal(number, SIG_DFL);
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, number);
    sigprocmask(SIG_UNBLOCK, &ending, nullptr);
    raise(number);
    _exit(128 + number);
}

void write_console_error(const char* bytes, std::size_t size)
{
    write_all(STDERR_FILENO, bytes, size);
}

bool write_standard_output(const char* bytes, std::size_t size, std::string& reason)
{
    return write_all(STDOUT_FILENO, bytes, size) || fail_with_errno(reason);
}

int console_width()
{
    winsize size{};
    if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

bool console_is_terminal()
{
    return isatty(STDOUT_FILENO) != 0;
}

bool input_is_terminal()
{
    return isatty(STDIN_FILENO) != 0;
}

int ending_signal()
{
    return posix.signal_seen;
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
    return read_all(static_cast<int>(file.handle), buffer, size, -1, reason);
}

void close_reader(file_reader& file)
{
    close(static_cast<int>(file.handle));
}

file_reader standard_input_reader()
{
    return {STDIN_FILENO};
}

bool regular_file_size(file_reader& file, std::uint64_t& size)
{
    struct stat status {};
    if (fstat(static_cast<int>(file.handle), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool is_same_file(const std::string& path, const std::string& other)
{
    struct stat one {
    }, two{};
    return stat(path.c_str(), &one) == 0 && stat(other.c_str(), &two) == 0 && one.st_dev == two.st_dev &&
           one.st_ino == two.st_ino;
}

// ===== Files a command writes =================================================================

bool status_of(const std::string& path, path_status& status, std::string& reason)
{
    struct stat found {};
    if (stat(path.c_str(), &found) != 0) {
        if (errno != ENOENT) {
            reason = system_reason();
            return false;
        }
        status = {path_kind::missing, 0};
        return true;
    }
    path_kind kind = S_ISREG(found.st_mode)    ? path_kind::regular
                     : S_ISDIR(found.st_mode)  ? path_kind::directory
                     : S_ISSOCK(found.st_mode) ? path_kind::socket
                                               : path_kind::stream;
    status = {kind, static_cast<std::uint64_t>(found.st_nlink)};
    return true;
}

bool link_target(const std::string& path, std::string& target)
{
    char pointed[PATH_MAX];
    ssize_t length = readlink(path.c_str(), pointed, sizeof pointed - 1);
    if (length <= 0)
        return false;
    std::string next(pointed, static_cast<std::size_t>(length));
    target = next[0] == '/' ? next : path_in_folder(folder_of_path(path), next);
    return true;
}

bool full_path(const std::string& path, std::string& full, std::string& reason)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr)
        return fail_with_errno(reason);
    full = resolved;
    return true;
}

std::string folder_of_path(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string path_in_folder(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::vector<std::string> names_in_folder(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return names;
    while (dirent* entry = readdir(listing))
        names.push_back(entry->d_name);
    closedir(listing);
    return names;
}

bool create_marked_file(const std::string& stem, std::intptr_t& handle, std::string& made, std::string& reason)
{
    std::string name = stem + "XXXXXX";
    int fd = mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0)
        return fail_with_errno(reason);
    // mkostemp makes the file for its owner alone; a new output gets what any new file gets.
    mode_t mask = umask(0);
    umask(mask);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fchmod(fd, 0666 & ~mask) != 0) {
        reason = system_reason();
        close(fd);
        unlink(name.c_str());
        return false;
    }
    handle = fd;
    made = name;
    return true;
}

bool open_for_writing(const std::string& path, std::intptr_t& handle, std::string& reason)
{
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail_with_errno(reason);
    handle = fd;
    return true;
}

bool write_handle(std::intptr_t handle, const char* bytes, std::size_t size, std::string& reason)
{
    return write_all(static_cast<int>(handle), bytes, size) || fail_with_errno(reason);
}

bool close_handle(std::intptr_t handle, std::string& reason)
{
    return close(static_cast<int>(handle)) == 0 || fail_with_errno(reason);
}

namespace {

// Gives the file at fd every extended attribute of the file at from (its ACL among them).
// Returns false when one cannot be read or given.
bool give_extended_attributes(const std::string& from, int fd)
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

}  // namespace

bool take_on_identity(std::intptr_t handle, const std::string&, const std::string& old)
{
    int fd = static_cast<int>(handle);
    struct stat was {
    }, made{};
    if (stat(old.c_str(), &was) != 0 || fstat(fd, &made) != 0)
        return false;
    if ((made.st_uid != was.st_uid || made.st_gid != was.st_gid) && fchown(fd, was.st_uid, was.st_gid) != 0)
        return false;
    return fchmod(fd, was.st_mode & 07777) == 0 && give_extended_attributes(old, fd);
}

bool rename_over_file(const std::string& from, const std::string& to, std::string& reason)
{
    return rename(from.c_str(), to.c_str()) == 0 || fail_with_errno(reason);
}

void sync_folder(const std::string& folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

void remove_if_abandoned(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat status {};
    // A run that writes the file holds its lock until the file is renamed or removed.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0)
        unlink(path.c_str());
    close(fd);
}

// ----- Local time --------------------------------------------------------------------------

bool local_clock_fields(std::int64_t seconds, std::tm& parts, long& offset_seconds)
{
    std::time_t moment = static_cast<std::time_t>(seconds);
    if (localtime_r(&moment, &parts) == nullptr)
        return false;
    offset_seconds = parts.tm_gmtoff;
    return true;
}

bool moment_of_local_fields(std::tm& parts, std::int64_t& seconds)
{
    std::time_t moment = std::mktime(&parts);
    if (moment == static_cast<std::time_t>(-1))
        return false;
    seconds = static_cast<std::int64_t>(moment);
    return true;
}

void advise_large_pages(void* memory, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    // Only the large pages that lie wholly inside the range can be given.
    constexpr std::uintptr_t large_page = std::uintptr_t{1} << 21;
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(memory);
    std::uintptr_t first = (start + large_page - 1) & ~(large_page - 1);
    std::uintptr_t end = (start + size) & ~(large_page - 1);
    if (first < end)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)memory;
    (void)size;
#endif
}
