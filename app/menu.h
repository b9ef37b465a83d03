// The main menu loop: the program from its start to its end.
#pragma once

// Loads the register, runs the menu until the user leaves or the input ends, saves, and returns
// the exit status.
int run_program();
