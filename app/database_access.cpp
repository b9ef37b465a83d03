// Connecting a command to the register in a database, and init.
#include "app/database_access.h"

#include "app/command_output.h"

void report_database_not_opened(register_open outcome, const std::string& conninfo, const std::string& reason)
{
    std::string label = database_label(conninfo);
    switch (outcome) {
    case register_open::unreachable:
        report_problem("无法连接" + label + "(" + reason + ")");
        return;
    case register_open::no_tables:
        report_problem(label + "中还没有登记册的表,请先运行 labequip --database 连接串 init");
        return;
    case register_open::held_elsewhere:
        report_problem(label + "中的登记册正在被整个替换(import --replace),请稍后再试");
        return;
    case register_open::lock_failed:
        report_problem(label + "中的登记册无法加锁(" + reason + ")");
        return;
    case register_open::out_of_memory:
        report_problem("内存不足,无法读取" + label + "中的登记册");
        return;
    default:
        report_problem(label + "无法用作登记册(" + reason + ")");
        return;
    }
}

bool open_database_for_command(const std::string& conninfo, bool need_tables, database_register& db)
{
    std::string reason;
    register_open connected = connect_database(conninfo, need_tables, db, reason);
    if (connected == register_open::opened)
        return true;
    report_database_not_opened(connected, conninfo, reason);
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
