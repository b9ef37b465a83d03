// Runs the labequip program the way a user does: in a folder of its own, with typed input on
// standard input, and hands back what it wrote, its exit status and the data file it left.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

// GBK bytes of UTF-8 text, converted independently of the program's own conversion.
std::string G(const std::string& utf8);

// The lines of text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// The 105-byte block of one record: the ten fields given as UTF-8, each zero-filled.
std::string block(const std::vector<std::string>& fields);

// The data file of those records, each given as block takes it, in order.
std::string register_of(const std::vector<std::vector<std::string>>& records);

// size bytes of every value, the same for the same seed: fillers, fields with no terminator,
// anything a foreign data file may hold.
std::string random_bytes(size_t size, unsigned seed);

// A fresh, empty working folder, removed with the object.
struct work_folder {
    // A new folder under base.
    explicit work_folder(const char* base = "/tmp");
    ~work_folder();
    std::string path;
    std::string data_path() const;
    std::optional<std::string> data() const;  // the data file's bytes, if there is one
    void put_data(const std::string& bytes) const;
};

struct session_result {
    std::string output;
    std::string errors;  // what it wrote on standard error
    int status = -1;     // exit status, or 128 + signal number when killed
    std::optional<std::string> data;
};

struct session_options {
    // LC_ALL for the program; empty leaves it unset, so that LC_CTYPE or LANG (environment) speak.
    std::string locale = "C";
    // Extra environment settings, NAME=VALUE.
    std::vector<std::string> environment;
    // Limits for the child, applied before it starts: bytes of a file it may write (0 for none)
    // and bytes of address space (0 for none).
    unsigned long long file_size_limit = 0;
    unsigned long long address_space_limit = 0;
    // Another user to run as (a test running as root): user and group ids, and further groups.
    int uid = -1;
    int gid = -1;
    std::vector<int> groups;
    // A file bind-mounted over the data file, in a mount namespace of the program's own.
    std::string bind_mounted_over_data_file;
    // The session's folder read-only, as a read-only file system, in a mount namespace of its own.
    bool folder_read_only = false;
    // Arguments after the program's name.
    std::vector<std::string> arguments;
    // The program to start, a copy of the one under test elsewhere; empty for the one under test.
    std::string program;
};

// Whether this test runs as root, so that it may run the program as other users.
bool running_as_root();

// A file of the session's folder: its bytes, if there is one; and writing one.
std::optional<std::string> file_in(const work_folder& folder, const std::string& name);
void put_file(const work_folder& folder, const std::string& name, const std::string& bytes);

// The names of everything in the session's folder.
std::set<std::string> names_in(const work_folder& folder);

// Starts the program in folder with input on standard input and waits for it to end.
session_result run_in(const work_folder& folder, const std::string& input, const session_options& options = {});

// Runs the program with arguments (a command of its command line) in folder, input on standard
// input, and waits for it to end.
session_result run_command(const work_folder& folder, const std::vector<std::string>& arguments,
                           const std::string& input = "");

// Runs a session in a new folder that holds data_file (or none).
session_result run_session(const std::string& input, std::optional<std::string> data_file = std::nullopt,
                           const session_options& options = {});

// A program started with pipes for standard input and output, for dialogues that wait.
struct live_session {
    int pid = -1;
    int to_program = -1;
    int from_program = -1;
    int exited_status = -1;
    std::string seen;
    // Reads output until it ends in expected or timeout_ms passes. Returns whether it did.
    bool wait_for(const std::string& expected, int timeout_ms = 5000);
    // Reads output until at least count bytes have come or timeout_ms passes. Returns whether
    // they came. Reads no more than that, so a program writing more is held up by the pipe.
    bool wait_for_bytes(std::size_t count, int timeout_ms = 5000);
    void type(const std::string& text);
    // Closes input and waits for the end. Returns the exit status as in session_result.
    int finish();
    int wait_for_exit();
    // Waits up to timeout_ms for the program to end without reading its output. Returns the exit
    // status, or -1 when it has not ended.
    int wait_for_exit_unread(int timeout_ms);
};

live_session start_live(const work_folder& folder, const session_options& options = {});

// Whether the program under test is the Windows build, run under Wine.
bool testing_windows_build();

// Whether the tests run under AddressSanitizer, where address-space limits do not apply.
bool sanitized_build();
