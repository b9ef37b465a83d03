// What a library writes to standard error by itself (libpq's own warnings as a session starts),
// caught so that the program says it as its own messages are said. POSIX only: the Windows build
// keeps no store that needs it.
#pragma once

#include <functional>
#include <string>

// Runs call with standard error going to a pipe of its own, put back after, and returns what was
// written there. A write never waits: what the pipe cannot hold is dropped. Where no pipe can be
// made, call runs with standard error as it is, and nothing is returned.
std::string standard_error_during(const std::function<void()>& call);
