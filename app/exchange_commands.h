// The two commands that move the register to and from other programs. Each returns the exit
// status: 0 done, 1 a fault of the data or of reading or writing, said on standard error.
#pragma once

#include "app/register_choice.h"
#include "exchange/export.h"
#include "exchange/import.h"

#include <cstdint>
#include <string>

// What export's options ask: the format and encoding, where it goes, which moment it shows.
struct export_command_options {
    export_options exporting;
    std::string output_path;   // empty: standard output
    bool as_of_given = false;  // the register as it stood at as_of (microseconds since 1970, UTC)
    std::int64_t as_of = 0;
};

// What import's options ask: the file, its encoding, whether it replaces, whether it only checks.
struct import_command_options {
    import_options importing;
    bool dry_run = false;
    std::string input_path;  // "-": standard input
};

// The name that stands for standard input in place of a file to import.
constexpr const char* standard_input_name = "-";

// Writes the register as CSV or JSON to standard output or to the output file, which is
// written whole or not at all. The register is locked meanwhile and never changed.
int run_export(const register_choice& where, const export_command_options& options);

// Reads a CSV file (or standard input) whole, checks every row, and only when all of them are
// sound appends them to the register or makes them the register, saved as the dialogue saves.
int run_import(const register_choice& where, const import_command_options& options);
