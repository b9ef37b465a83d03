// Which register a command works on: the one in a data file, or the one in a database.
#pragma once

#include <string>

struct register_choice {
    std::string register_path;  // the built-in path unless --file names another
    std::string database;       // a libpq connection string: the register is there, not in a file
};
