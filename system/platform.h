// What the program needs of the operating system: the console's two streams, the data file
// (found, read, locked), the files an export writes, and the signals that end a run. The calls
// the register's commits make are in file_calls.h.
//
// Typed text comes out of this layer as GBK bytes, converted here where the console speaks
// something else (a UTF-8 terminal, the Windows console's UTF-16). What is written to a console
// comes in as the console takes it: GBK, or UTF-8 where the console converts (the layer hands
// it to the Windows console as UTF-16), converted once by the layer that composed it.
#pragma once

#include "system/file_calls.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ----- Console -----------------------------------------------------------------------------

// Prepares the console streams, chooses whether they are converted, and sets up the signals
// that end a run, so that they only end a wait for input (no work is ever cut short by them).
void open_console_streams();

// Tells the layer that the run is over, so that a system waiting for the program to end (the
// Windows console closing) may go on.
void close_console_streams();

// True when the console does not take GBK bytes as they are: its text is converted, what is
// written to it is UTF-8, and it shows text by display width (a two-byte character need not take
// two columns).
bool console_converts();

// True when standard error is such a console: what is written to it is UTF-8.
bool console_error_converts();

// In the input of a converting console, stands in for a typed character that has no GBK form,
// or bytes that are no character at all. It is no GBK byte, so it never stands for itself.
constexpr char unstorable_mark = '\xFF';

// Reads up to size GBK bytes of standard input. Returns the count, 0 at the end of input, or -1
// when a signal that ends the run arrived while waiting.
long read_console(char* buffer, std::size_t size);

// Writes all of size bytes to standard output: GBK, or UTF-8 when the console converts. The
// bytes are whole characters: every write starts where a character starts. A console that has
// gone away is not an error the program can mend, so a failed write is dropped.
void write_console(const char* bytes, std::size_t size);

// True when the console's own bytes are UTF-8 (a converting POSIX console), so that text composed
// in them (with the conversions of encoding.h) may be written as it is.
bool console_shows_utf8();

// ----- Commands of the command line ----------------------------------------------------

// The program's arguments after its name: as the system gives them on POSIX, as UTF-8 on
// Windows (read as UTF-16, whatever the code page).
std::vector<std::string> program_arguments(int argc, char** argv);

// Whether the arguments are typed in UTF-8 rather than GBK: on POSIX when the locale is the UTF-8
// console open_console_streams would choose, on Windows always (program_arguments gives UTF-8).
// It asks the environment each time, and changes no setting of the process.
bool arguments_in_utf8();

// Prepares the console streams for a command (export, import, --help) rather than the dialogue:
// converted or not as open_console_streams chooses, but with no signal held back, since a
// command never waits for typed input. A closed output is an error of a write, not the end.
void open_command_streams();

// A command that changes the register (an import) meets the signals that end a run (a hangup, a
// termination, Ctrl-C) in two ways. Until it holds them, one ends the run at once: notice
// (already in standard error's own bytes) is written to standard error, and the run ends as the
// signal ends it. Once held, from where the command must not be cut short at any moment, they are
// only noted, for ending_signal() to tell, and the command ends itself with end_by_signal.
void end_command_on_signal(std::string_view notice);
void hold_ending_signals();

// Ends the run as the signal number ends it: 128 plus the number is its status.
[[noreturn]] void end_by_signal(int number);

// Writes all of size bytes to standard error: GBK, or UTF-8 when console_error_converts().
void write_console_error(const char* bytes, std::size_t size);

// Writes size bytes to standard output exactly as they are (an exported file is no console
// text). Returns false with the system's reason when a write fails.
bool write_standard_output(const char* bytes, std::size_t size, std::string& reason);

// The width of the terminal on standard output in columns, or 0 when it is not a terminal.
int console_width();

// True when standard output is a terminal (a console), where a control character would act
// rather than show.
bool console_is_terminal();

// True when standard input is a terminal (a console), where a person types what a prompt asks.
bool input_is_terminal();

// The number of the signal that ended the run so far, or 0.
int ending_signal();

// Prepares the end of a run whose mapped data file another program cut short: a read past the
// file's new end faults, which no call can report, so the run writes notice (already in the
// console's own bytes, written then with write(2) alone) to standard output and ends there with
// status 1. What was committed before is in the journal. Nothing on a platform that maps no file.
void end_run_on_map_fault(std::string_view notice);

// ----- Data file ---------------------------------------------------------------------------

// The name of the register's data file, and where the program looks for it.
constexpr const char* data_file_name = LABEQUIP_DATA_FILE_NAME;
std::string default_data_file_path();

// A data file open for reading.
struct file_reader {
    std::intptr_t handle;
};

// Opens the file at path for reading. reason gets the system's reason when it fails.
open_result open_for_reading(const std::string& path, file_reader& file, std::string& reason);

// Reads up to size bytes, fewer only at the end of the file. Returns the count, or -1 with
// reason set on a read error.
long read_file(file_reader& file, char* buffer, std::size_t size, std::string& reason);

void close_reader(file_reader& file);

// Standard input, to be read as a file of bytes (never closed by close_reader's callers).
file_reader standard_input_reader();

// The size of an open regular file. Returns false for anything whose size is not known ahead
// (a pipe, a terminal).
bool regular_file_size(file_reader& file, std::uint64_t& size);

// True when both paths lead to one existing file, whatever links or names lead there.
bool is_same_file(const std::string& path, const std::string& other);

// ----- The layer's own reasons -------------------------------------------------------------
// Where a call of this layer fails for a cause it finds itself rather than one the system
// reports, the reason it returns is one of these words, which the layer that words messages
// says in the user's language, as the rest of the message.
namespace own_reason {
constexpr const char* not_regular_file = "not a regular file";
constexpr const char* foreign_link = "a symbolic link of another user";
constexpr const char* replaced_again_and_again = "the file is replaced again and again";
constexpr const char* path_too_long = "the path is too long";
constexpr const char* is_directory = "Is a directory";  // also the system's words for EISDIR
constexpr const char* is_socket = "a socket";
constexpr const char* folder_missing = "the folder does not exist";
constexpr const char* drive_missing = "the drive does not exist";
}  // namespace own_reason

// ----- The register's file ----------------------------------------------------------------

// The lock that keeps a second program off a register, for as long as it is held: the file
// itself open on POSIX, a named mutex on Windows; -1 for none. One per register held, so that a
// process may hold two registers.
struct register_lock {
    std::intptr_t value = -1;
};

// The register's file as a run holds it.
struct register_file {
    std::string path;    // where the file really lies, its symbolic links followed
    bool created;        // it did not exist, and claim_register created it empty
    register_lock lock;  // taken by claim_register, given up by release_register
};

// How opening a register came out, whichever step was asked (finding and locking the file, loading
// its records, reaching the database and holding it): the one answer every caller acts on.
enum class register_open {
    opened,
    missing,         // no file, and none was to be created
    held_elsewhere,  // another program has the register
    lock_failed,     // the lock could not be taken, for the reason given
    unreadable,      // not a register, or it cannot be read or used, for the reason given
    out_of_memory,
    unreachable,  // the database cannot be reached, for libpq's reason
    no_tables,    // the database has no register's tables yet (init makes them)
};

// Finds the register at path and takes the lock that keeps a second program off it for as long
// as this one runs, whatever path leads to the file (a symbolic or hard link, a bind mount,
// another name of its folder). A symbolic link is followed only when it belongs to this user or
// to root. The file must be a regular one; when it does not exist (or a link points nowhere) it is
// created empty if create is set, and is missing otherwise. refused: the file cannot be used (a
// directory, FIFO, device or socket, another's link, no access), with the reason. lock_failed:
// the lock could not be taken for another cause than another program, with the reason.
register_open claim_register(const std::string& path, bool create, register_file& file, std::string& reason);

// Gives up the lock (none afterwards). Also ends with the process.
void release_register(register_lock& lock);

// Takes the register's lock on the file open at file, which its path names now in the place of
// the one claimed (another program replaced it), and gives up lock, the one on the one claimed:
// lock is then the new file's.
// held_elsewhere: another program has the new file; lock_failed: the lock could not be taken, for
// the reason given. Either way the lock on the one claimed is kept.
register_open move_register_lock(register_lock& lock, storage_file file, std::string& reason);

// The characters besides NUL that no file name can hold: the folder separators and, on
// Windows, the drive's colon.
extern const char* const characters_no_file_name_holds;

// The user's own folder for what the program keeps of a register whose folder takes no new
// file: $XDG_STATE_HOME/labequip (~/.local/state/labequip) on POSIX, %LOCALAPPDATA%\labequip on
// Windows.
std::string user_state_folder();

// ----- Local time --------------------------------------------------------------------------

// A moment as the local clock shows it, and how far that clock is ahead of UTC then.
struct local_time {
    int year;
    int month;  // 1 to 12
    int day;    // 1 to 31
    int hour;
    int minute;
    int second;
    int offset_seconds;  // east of UTC positive: +08:00 is 28800
};

// The local time of the moment seconds after 1970 (UTC). Returns false when the system cannot
// tell it (a moment beyond what its clock covers).
bool local_time_of(std::int64_t seconds, local_time& local);

// The moment, in seconds after 1970 (UTC), at which the local day year-month-day (a real date)
// begins: its first second, which is midnight unless the clock skipped midnight that day.
// Returns false when the system cannot tell it.
bool local_day_start(int year, int month, int day, std::int64_t& seconds);

// ----- Memory ------------------------------------------------------------------------------

// Asks that the size bytes from memory, not yet touched, be given in large pages where the system
// has them: a table read at random over tens of megabytes then waits less for the processor to
// find its pages. A hint only; a system without it does nothing.
void advise_large_pages(void* memory, std::size_t size);
