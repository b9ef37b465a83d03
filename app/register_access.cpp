// Opening, committing and closing the register for a command.
#include "app/register_access.h"

#include "app/command_output.h"
#include "app/opening_words.h"
#include "stores/data_file/data_file.h"
#include "register/register.h"

namespace {

// Why the register could not be opened for a command (outcome, for reason), worded as its store's
// opening is.
std::string not_opened_problem(const command_register& the_register, register_open outcome, const std::string& reason)
{
    std::string label = command_register_label(the_register);
    if (the_register.store == store_kind::database)
        return database_not_opened_message(outcome, label, reason);
    return not_opened_message(outcome, label, reason);
}

// The store where names.
store_kind store_named(const register_choice& where)
{
    return where.database.empty() ? store_kind::data_file : store_kind::database;
}

// The register's place in the store where names: a data file's path, a database's connection string.
const std::string& place_named(const register_choice& where)
{
    return where.database.empty() ? where.register_path : where.database;
}

}  // namespace

register_open open_for_command(const register_choice& where, register_reading reading, bool changes,
                               command_register& the_register, record_list& head, std::string& problem)
{
    the_register = command_register{store_named(where), place_named(where), false, {}};
    opening_report opened;
    std::string reason;
    register_use use{false, reading == register_reading::records, changes, reading == register_reading::by_number};
    register_open outcome =
        open_register_in(the_register.hold, the_register.store, the_register.path, use, head, opened, reason);
    if (outcome == register_open::missing)
        return register_open::missing;
    if (outcome != register_open::opened) {
        problem = not_opened_problem(the_register, outcome, reason);
        return outcome;
    }
    the_register.claimed = true;
    report_recovery(command_register_label(the_register), opened.recovery, changes);
    return register_open::opened;
}

bool read_for_command(const command_register& the_register, const std::function<bool(const node&)>& take,
                      std::string& problem)
{
    std::string reason;
    if (register_each_record(the_register.hold, take, reason))
        return true;
    problem = "无法读取" + command_register_name(the_register) + reason_in_message(reason);
    return false;
}

bool commit_for_command(command_register& the_register, change_op op, const record_source& source, std::string& problem,
                        const std::function<void()>& at_commit_point)
{
    std::string reason;
    if (!the_register.claimed) {
        // Claimed only now, so that a command that fails leaves no register behind. One that
        // another program made meanwhile was not checked against.
        record_list none{};
        opening_report opened;
        register_open outcome =
            open_register(the_register.hold, the_register.path, {true, false, true}, none, opened, reason);
        if (outcome != register_open::opened) {
            problem = not_opened_message(outcome, the_register.path, reason);
            return false;
        }
        the_register.claimed = true;
        if (!opened.created) {
            problem = "登记册" + quoted_name(the_register.path) + "在导入期间由另一个程序创建,未写入任何数据";
            return false;
        }
    }
    journaled_file& file = held_register_file(the_register.hold);
    file.at_commit_point = at_commit_point;
    bool committed = commit_transaction(file, op, source, reason);
    file.at_commit_point = nullptr;
    if (file.journal_renewed)
        report_problem("登记册" + quoted_name(the_register.path) +
                       "的日志文件已不在原处,已新建日志,此前的历史不在其中");
    file.journal_renewed = false;
    if (committed)
        return true;
    if (file.left_to_next_start)
        problem = "无法保存登记册" + quoted_name(the_register.path) + reason_in_message(reason) +
                  ",也无法撤销;下次启动时将完成这次修改";
    else
        problem = reason.empty()
                      ? ""
                      : "无法保存登记册" + quoted_name(the_register.path) + reason_in_message(reason) + ",登记册不变";
    return false;
}

std::string command_register_label(const command_register& the_register)
{
    return register_label(the_register.hold, the_register.path);
}

std::string command_register_name(const command_register& the_register)
{
    std::string label = command_register_label(the_register);
    if (the_register.store == store_kind::database)
        return label + "中的登记册";
    return "登记册" + quoted_name(label);
}

std::vector<std::string> command_register_files(const register_choice& where, const command_register& the_register)
{
    return register_files(store_named(where), place_named(where), the_register.hold);
}

journaled_file& command_register_file(const command_register& the_register)
{
    return held_register_file(the_register.hold);
}

void close_for_command(command_register& the_register, record_list& head)
{
    close_register(the_register.hold, head);
}
