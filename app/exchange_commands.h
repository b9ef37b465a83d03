// The two commands that move the register to and from other programs. Each returns the exit
// status: 0 done, 1 a fault of the data or of reading or writing, said on standard error.
#pragma once

#include "app/command_line.h"

// Writes the register as CSV or JSON to standard output or to the output file, which is
// written whole or not at all. The register is locked meanwhile and never changed.
int run_export(const command_line& line);

// Reads a CSV file (or standard input) whole, checks every row, and only when all of them are
// sound appends them to the register or makes them the register, saved as the dialogue saves.
int run_import(const command_line& line);
