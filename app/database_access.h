// The register in a database as a command holds it: connected, its tables checked, and what
// went wrong handed back as a message with the database named by its name and host only.
#pragma once

#include "stores/database/database_register.h"
#include "register/register.h"

#include <string>

// Connects to the database of conninfo for a command (import); need_tables: the register's tables must
// be there (every command but init). Returns false with problem, the message for report_problem,
// when the command cannot go on; nothing is then held.
bool open_database_for_command(const std::string& conninfo, bool need_tables, database_register& db,
                               std::string& problem);
