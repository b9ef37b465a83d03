// Connecting a command to the register in a database, and init.
#include "app/database_access.h"

#include "app/command_output.h"
#include "app/opening_words.h"

bool open_database_for_command(const std::string& conninfo, bool need_tables, database_register& db,
                               std::string& problem)
{
    std::string reason;
    register_open connected = connect_database(conninfo, need_tables, db, reason);
    if (connected == register_open::opened)
        return true;
    problem = database_not_opened_message(connected, database_label(conninfo), reason);
    return false;
}

int run_init(const std::string& conninfo)
{
    database_register db;
    std::string problem;
    if (!open_database_for_command(conninfo, false, db, problem)) {
        report_problem(problem);
        return 1;
    }
    std::string reason;
    bool made = init_database(db, reason);
    disconnect_database(db);
    std::string label = database_label(conninfo);
    if (!made) {
        report_problem("无法在" + label + "中建立登记册的表(" + reason + ")");
        return 1;
    }
    report_result(label + "中登记册的表已就绪");
    return 0;
}
