// The program's command line: the dialogue on the built-in register, on --file's or on
// --database's, the export, import, history, check, init, labels, report and stocktake commands,
// --help and --version.
#pragma once

#include "app/exchange_commands.h"
#include "app/history_command.h"
#include "app/labels_command.h"
#include "app/register_choice.h"
#include "app/report_command.h"
#include "app/stocktake_command.h"

#include <string>
#include <vector>

enum class command {
    dialogue,
    export_register,
    import_register,
    history,
    check_register,
    init_database,
    stocktake,
    labels,
    report,
    help,
    version
};

// What the command line asks: the command, the register it works on, and the options of each
// command that has options of its own.
struct command_line {
    command what = command::dialogue;
    register_choice where;
    export_command_options for_export;
    import_command_options for_import;
    history_command_options for_history;
    stocktake_command_options for_stocktake;
    labels_command_options for_labels;
    report_command_options for_report;
};

// Reads the arguments after the program's name into line. Returns false with the problem, a
// Chinese sentence in UTF-8 without the program's prefix, for a usage error.
bool parse_command_line(const std::vector<std::string>& arguments, command_line& line, std::string& problem);

// The short usage shown after a usage error, and the whole help of --help, as UTF-8.
std::string usage_text();
std::string help_text();

// Runs what the command line asks and returns the exit status: 0 done, 1 a fault of the data
// or of reading or writing (said on standard error), 2 a usage error.
int run_command_line(const std::vector<std::string>& arguments);
