// Connecting a command to the register in a database.
#include "app/database_access.h"

#include "app/command_output.h"
#include "app/opening_words.h"

bool open_database_for_command(const std::string& conninfo, bool need_tables, database_register& db,
                               std::string& problem)
{
    failure reason;
    // The server's warnings go to report_server_warning, which writes them to standard error
    // itself, while a failed connection is only worded into problem and left to the caller to
    // report.
    register_open connected = connect_database(conninfo, need_tables, db, reason, report_server_warning);
    if (connected == register_open::opened)
        return true;
    problem = database_not_opened_message(connected, database_label(conninfo), conninfo, reason);
    return false;
}
