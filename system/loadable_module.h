// A part of the program kept in a shared library of its own, loaded only by the command that
// needs it, and found beside the running program. POSIX only: the Windows build loads none.
#pragma once

#include <string>

// The running program's own file (/proc/self/exe), whatever name or link it was started by.
// Returns false with the reason when the system cannot tell.
bool running_program_path(std::string& path, std::string& reason);

// Loads the shared library at path, every symbol it needs bound at once, and returns the address
// of its function named name. The library stays loaded for the rest of the run. Returns null with
// the reason, the dynamic loader's own words (dlerror's, less the path it may begin with), when
// the file cannot be loaded, a library it needs is missing, or it has no such function.
void* module_function(const std::string& path, const char* name, std::string& reason);
