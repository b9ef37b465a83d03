// What the program needs of the operating system, in one small layer: the console's two streams,
// the data file (read, replaced durably, locked), and the signals that end a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ----- Console -----------------------------------------------------------------------------

// Prepares the console streams and sets up the hangup and termination signals, so that they
// only end a wait for input (no work is ever cut short by them).
void open_console_streams();

// True when the console reads and writes UTF-8 and shows text by display width: on POSIX, a
// locale whose codeset is UTF-8; on Windows, a console (which this layer speaks UTF-16 to).
// Otherwise the console takes the GBK bytes as they are.
bool console_speaks_utf8();

// Reads up to size bytes of standard input. Returns the count, 0 at the end of input, or -1 when
// a hangup or termination signal arrived while waiting.
long read_console(char* buffer, std::size_t size);

// Writes all of size bytes to standard output. A console that has gone away is not an error the
// program can mend, so a failed write is dropped.
void write_console(const char* bytes, std::size_t size);

// The width of the terminal on standard output in columns, or 0 when it is not a terminal.
int console_width();

// The signal number of a hangup or termination seen so far, or 0.
int ending_signal();

// ----- Data file ---------------------------------------------------------------------------

// The register's one data file, fixed and built in.
const char* data_file_path();

struct data_file {
    std::intptr_t handle;
};

enum class open_result { opened, missing, failed };

// Opens the data file for reading. reason gets the system's reason when it fails.
open_result open_data_file(data_file& file, std::string& reason);

// The size of the open data file in bytes, or 0 when it cannot be told.
std::size_t data_file_size(const data_file& file);

// Reads up to size bytes, fewer only at the end of the file. Returns the count, or -1 with
// reason set on a read error.
long read_data_file(data_file& file, char* buffer, std::size_t size, std::string& reason);

void close_data_file(data_file& file);

// A new copy of the data file under construction, beside it in the same directory.
struct replacement {
    std::intptr_t handle;
    std::string temp_path;
    std::string target_path;
};

// Creates the new copy. On failure nothing is left behind.
bool begin_replacement(replacement& copy, std::string& reason);

bool write_replacement(replacement& copy, const char* bytes, std::size_t size, std::string& reason);

// Makes the copy durable and puts it in the data file's place in one step, so the data file holds
// the old register or the new one, whole. On failure the copy is removed and the old file stays.
bool commit_replacement(replacement& copy, std::string& reason);

// Removes an unfinished copy.
void abandon_replacement(replacement& copy);

// Readies the heap for count allocations of size bytes each, about to be made one by one, so
// that they cost few page faults. Only advice: nothing fails if it cannot be followed.
void prepare_memory_for(std::size_t count, std::size_t size);

// Takes the lock that keeps a second program off this register for as long as this one runs.
// Returns false when another program holds it. The lock ends with the process.
bool lock_register();

void unlock_register();
