// Connecting a command to the register in a database, and init.
#include "app/database_access.h"

#include "app/command_output.h"

bool open_database_for_command(const std::string& conninfo, bool need_tables, database_register& db)
{
    std::string label = database_label(conninfo);
    std::string reason;
    switch (connect_database(conninfo, need_tables, db, reason)) {
    case connect_outcome::connected:
        return true;
    case connect_outcome::unreachable:
        report_problem("无法连接" + label + "(" + reason + ")");
        return false;
    case connect_outcome::no_tables:
        report_problem(label + "中还没有登记册的表,请先运行 labequip --database 连接串 init");
        return false;
    case connect_outcome::unusable:
        report_problem(label + "无法用作登记册(" + reason + ")");
        return false;
    }
    return false;
}

int run_init(const std::string& conninfo)
{
    database_register db;
    if (!open_database_for_command(conninfo, false, db))
        return 1;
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
