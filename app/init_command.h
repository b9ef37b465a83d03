// labequip --database CONNINFO init: the register's place made ready to keep it.
#pragma once

#include <string>

// Makes the register's tables in the database of conninfo where they are missing. Returns the
// exit status.
int run_init(const std::string& conninfo);
