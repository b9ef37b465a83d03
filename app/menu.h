// The main menu loop: the dialogue from its start to its end.
#pragma once

#include <string>

// Locks and loads the register at data_file_path, runs the menu until the user leaves or the
// input ends, saves, and returns the exit status.
int run_program(const std::string& data_file_path);

// The same dialogue on the register in the database of conninfo (checked by check_register_place): a
// start that cannot go on is said on standard error before the menu, with status 1.
int run_database_program(const std::string& conninfo);
