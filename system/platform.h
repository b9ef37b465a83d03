// What the program needs of the operating system, in one small layer: the console's two streams,
// the data file (read, replaced durably, locked), and the signals that end a run.
//
// Text crosses this layer as GBK bytes in both directions. A console that speaks something else
// (a UTF-8 terminal, the Windows console's UTF-16) is converted to and from here, once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ----- Console -----------------------------------------------------------------------------

// Prepares the console streams, chooses whether they are converted, and sets up the signals
// that end a run, so that they only end a wait for input (no work is ever cut short by them).
void open_console_streams();

// Tells the layer that the run is over, so that a system waiting for the program to end (the
// Windows console closing) may go on.
void close_console_streams();

// True when the console does not take GBK bytes as they are: its text is converted, and it
// shows text by display width (a two-byte character need not take two columns).
bool console_converts();

// In the input of a converting console, stands in for a typed character that has no GBK form,
// or bytes that are no character at all. It is no GBK byte, so it never stands for itself.
constexpr char unstorable_mark = '\xFF';

// Reads up to size GBK bytes of standard input. Returns the count, 0 at the end of input, or -1
// when a signal that ends the run arrived while waiting.
long read_console(char* buffer, std::size_t size);

// Writes all of size GBK bytes to standard output, converted when the console converts. The
// bytes are whole characters: every write starts where a character starts. A console that has
// gone away is not an error the program can mend, so a failed write is dropped.
void write_console(const char* bytes, std::size_t size);

// The width of the terminal on standard output in columns, or 0 when it is not a terminal.
int console_width();

// The number of the signal that ended the run so far, or 0.
int ending_signal();

// ----- Data file ---------------------------------------------------------------------------

// The name of the register's data file, and where the program looks for it.
constexpr const char* data_file_name = LABEQUIP_DATA_FILE_NAME;
std::string default_data_file_path();

// A data file open for reading.
struct file_reader {
    std::intptr_t handle;
};

enum class open_result { opened, missing, failed };

// Opens the file at path for reading. reason gets the system's reason when it fails.
open_result open_for_reading(const std::string& path, file_reader& file, std::string& reason);

// Reads up to size bytes, fewer only at the end of the file. Returns the count, or -1 with
// reason set on a read error.
long read_file(file_reader& file, char* buffer, std::size_t size, std::string& reason);

void close_reader(file_reader& file);

// A new copy of a file under construction, beside it in the same directory.
struct replacement {
    std::intptr_t handle;
    std::string temp_path;
    std::string target_path;
};

// Creates the new copy of the file at path. On failure nothing is left behind.
bool begin_replacement(const std::string& path, replacement& copy, std::string& reason);

bool write_replacement(replacement& copy, const char* bytes, std::size_t size, std::string& reason);

// Makes the copy durable and puts it in the file's place in one step, so the file holds the old
// contents or the new ones, whole. On failure the copy is removed and the old file stays.
bool commit_replacement(replacement& copy, std::string& reason);

// Removes an unfinished copy.
void abandon_replacement(replacement& copy);

// ----- Lock --------------------------------------------------------------------------------

// Takes the lock that keeps a second program off the register at path for as long as this one
// runs. Returns false when another program holds it. The lock ends with the process.
bool lock_register(const std::string& path);

void unlock_register();
