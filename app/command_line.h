// The program's command line: the dialogue on the built-in register, on --file's or on
// --database's, the export, import, history, check and init commands, --help and --version.
#pragma once

#include "exchange/export.h"
#include "exchange/history.h"
#include "exchange/import.h"

#include <string>
#include <vector>

enum class command {
    dialogue,
    export_register,
    import_register,
    history,
    check_register,
    init_database,
    help,
    version
};

struct command_line {
    command what = command::dialogue;
    std::string register_path;  // the built-in path unless --file names another
    std::string database;       // a libpq connection string: the register is there, not in a file
    // export
    export_options exporting;
    std::string output_path;   // empty: standard output
    bool as_of_given = false;  // the register as it stood at as_of (microseconds since 1970, UTC)
    std::int64_t as_of = 0;
    // import
    import_options importing;
    bool dry_run = false;
    std::string input_path;  // "-": standard input
    // history
    history_format history_shown = history_format::table;
    history_filter history;
};

// The name that stands for standard input in place of a file to import.
constexpr const char* standard_input_name = "-";

// Reads the arguments after the program's name into line. Returns false with the problem, a
// Chinese sentence in UTF-8 without the program's prefix, for a usage error.
bool parse_command_line(const std::vector<std::string>& arguments, command_line& line, std::string& problem);

// The short usage shown after a usage error, and the whole help of --help, as UTF-8.
std::string usage_text();
std::string help_text();

// Runs what the command line asks and returns the exit status: 0 done, 1 a fault of the data
// or of reading or writing (said on standard error), 2 a usage error.
int run_command_line(const std::vector<std::string>& arguments);
