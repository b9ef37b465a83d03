// The main menu loop: the dialogue from its start to its end.
#pragma once

#include <string>

// Locks and loads the register at data_file_path, runs the menu until the user leaves or the
// input ends, saves, and returns the exit status.
int run_program(const std::string& data_file_path);
