// Making the register's place ready: the tables in a database.
#include "app/init_command.h"

#include "app/command_output.h"
#include "app/opening_words.h"
#include "register/register.h"

// Has the register layer make the tables, then turns its two answers, how far opening got and
// whether the tables were made, into one message and exit status.
int run_init(const std::string& conninfo)
{
    register_open reached = register_open::unreachable;
    failure reason;
    register_use use;
    use.tell = report_server_warning;
    bool made = make_register_place(store_kind::database, conninfo, use, reached, reason);
    std::string label = register_place_label(store_kind::database, conninfo);
    // Tested before made, so that a database that did not open is not reported as a failure to
    // create tables.
    if (reached != register_open::opened) {
        report_problem(database_not_opened_message(reached, label, conninfo, reason));
        return 1;
    }
    if (!made) {
        report_problem("无法在" + label + "中建立登记册的表" + reason_in_message(reason));
        return 1;
    }
    report_result(label + "中登记册的表已就绪");
    return 0;
}
