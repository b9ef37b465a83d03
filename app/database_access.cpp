// Connecting a command to the register in a database, and init.
#include "app/database_access.h"

#include "app/command_output.h"

std::string database_not_opened_problem(register_open outcome, const std::string& conninfo, const std::string& reason)
{
    std::string label = database_label(conninfo);
    switch (outcome) {
    case register_open::unreachable:
        return "无法连接" + label + "(" + reason + ")";
    case register_open::no_tables:
        return label + "中还没有登记册的表,请先运行 labequip --database 连接串 init";
    case register_open::held_elsewhere:
        return label + "中的登记册正在被整个替换(import --replace),请稍后再试";
    case register_open::lock_failed:
        return label + "中的登记册无法加锁(" + reason + ")";
    case register_open::out_of_memory:
        return "内存不足,无法读取" + label + "中的登记册";
    default:
        return label + "无法用作登记册(" + reason + ")";
    }
}

bool open_database_for_command(const std::string& conninfo, bool need_tables, database_register& db,
                               std::string& problem)
{
    std::string reason;
    register_open connected = connect_database(conninfo, need_tables, db, reason);
    if (connected == register_open::opened)
        return true;
    problem = database_not_opened_problem(connected, conninfo, reason);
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
