// Opening, committing and closing the register for a command.
#include "app/register_access.h"

#include "app/command_output.h"
#include "app/opening_words.h"
#include "app/output_sink.h"
#include "register/register.h"
#include "ui/reasons.h"

namespace {

// Why the register could not be opened for a command (outcome, for reason), worded as its store's
// opening is.
std::string not_opened_problem(const command_register& the_register, register_open outcome, const failure& reason)
{
    std::string label = command_register_label(the_register);
    if (the_register.store == store_kind::database)
        return database_not_opened_message(outcome, label, the_register.path, reason);
    return not_opened_message(outcome, label, reason);
}

// Why the register opened for rows could not be held for them (outcome, for reason): a data file's
// records unread, said as its opening says it; a database's held by dialogues or another replace
// (reason: which) while the rows are to replace every device, its lock not taken, or its devices
// unread.
std::string not_held_problem(const command_register& the_register, register_open outcome, const failure& reason)
{
    if (the_register.store != store_kind::database)
        return not_opened_problem(the_register, outcome, reason);
    std::string label = command_register_label(the_register);
    switch (outcome) {
    case register_open::held_elsewhere:
        return label + "中的登记册" + reason_words(reason) + ",不能替换,未做任何改动";
    case register_open::lock_failed:
        return label + "中的登记册无法加锁" + reason_in_message(reason) + ",未做任何改动";
    case register_open::out_of_memory:
        return "内存不足,未写入任何数据";
    default:
        return "无法读取" + label + "中的登记册" + reason_in_message(reason);
    }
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

// Opens the register where says as use says, for a command. hold, when given, then holds it for
// the command, returning why not with the problem. The register is claimed once held, and what its
// opening found said then. A missing register is neither, and holds nothing; on any other outcome
// but opened nothing is held and problem is why.
register_open open_claimed(const register_choice& where, const register_use& use,
                           const std::function<register_open(std::string& problem)>& hold,
                           command_register& the_register, record_list& head, std::string& problem)
{
    the_register = command_register{store_named(where), place_named(where), false, {}};
    opening_report opened;
    failure reason;
    register_open outcome =
        open_register_in(the_register.hold, the_register.store, the_register.path, use, head, opened, reason);
    if (outcome == register_open::missing)
        return register_open::missing;
    if (outcome != register_open::opened) {
        problem = not_opened_problem(the_register, outcome, reason);
        return outcome;
    }
    if (hold) {
        outcome = hold(problem);
        if (outcome != register_open::opened) {
            close_for_command(the_register, head);
            return outcome;
        }
    }
    the_register.claimed = true;
    report_recovery(command_register_label(the_register), opened.recovery, use.may_write);
    return register_open::opened;
}

}  // namespace

register_open open_for_command(const register_choice& where, register_reading reading, bool changes,
                               command_register& the_register, record_list& head, std::string& problem)
{
    register_use use{false, reading == register_reading::records, changes, report_server_warning,
                     reading == register_reading::by_number};
    return open_claimed(where, use, nullptr, the_register, head, problem);
}

register_open open_for_rows(const register_choice& where, bool alone, bool load, bool changes,
                            command_register& the_register, record_list& head, std::string& problem)
{
    auto hold = [&](std::string& not_held) {
        failure reason;
        register_open held = hold_for_rows(the_register.hold, alone, load, head, reason);
        if (held != register_open::opened)
            not_held = not_held_problem(the_register, held, reason);
        return held;
    };
    return open_claimed(where, {false, false, changes, report_server_warning}, hold, the_register, head, problem);
}

bool read_for_command(const command_register& the_register, const std::function<bool(const node&)>& take,
                      std::string& problem)
{
    failure reason;
    if (register_each_record(the_register.hold, take, reason))
        return true;
    problem = "无法读取" + command_register_name(the_register) + reason_in_message(reason);
    return false;
}

bool commit_for_command(command_register& the_register, change_op op, const row_source& rows, std::string& problem,
                        const std::function<void()>& at_commit_point, std::uint64_t* records_held)
{
    failure reason;
    if (!the_register.claimed) {
        // Claimed only now, so that a command that fails leaves no register behind. One that
        // another program made meanwhile was not checked against.
        record_list none{};
        opening_report opened;
        register_open outcome = open_register_in(the_register.hold, the_register.store, the_register.path,
                                                 {true, false, true}, none, opened, reason);
        if (outcome != register_open::opened) {
            problem = not_opened_problem(the_register, outcome, reason);
            return false;
        }
        the_register.claimed = true;
        if (!opened.created) {
            problem = "登记册" + quoted_name(the_register.path) + "在导入期间由另一个程序创建,未写入任何数据";
            return false;
        }
    }
    commit_outcome committed = commit_rows(the_register.hold, op, rows, at_commit_point);
    if (records_held != nullptr)
        *records_held = committed.found.records_held;
    if (committed.found.journal_started_again)
        report_problem("登记册" + quoted_name(the_register.path) +
                       "的日志文件已不在原处,已新建日志,此前的历史不在其中");
    const failure& why = committed.reason;
    if (committed.result == commit_result::committed)
        return true;
    if (committed.result == commit_result::left_to_next_start)
        problem = "无法保存登记册" + quoted_name(the_register.path) + reason_in_message(why) +
                  ",也无法撤销;下次启动时将完成这次修改";
    else if (!said(why))
        problem = "";
    else if (the_register.store == store_kind::database)
        problem = "无法写入" + command_register_label(the_register) + reason_in_message(why) + ",登记册不变";
    else
        problem = "无法保存登记册" + quoted_name(the_register.path) + reason_in_message(why) + ",登记册不变";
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

bool open_for_output(const register_choice& where, const std::string& output_path, command_register& the_register,
                     record_list& head, register_open& opened)
{
    if (writes_register(output_path, command_register_files(where, the_register)))
        return false;
    std::string problem;
    opened = open_for_command(where, register_reading::lock_only, false, the_register, head, problem);
    if (!command_may_go_on(opened)) {
        report_problem(problem);
        return false;
    }
    if (opened != register_open::missing && writes_register(output_path, command_register_files(where, the_register))) {
        close_for_command(the_register, head);
        return false;
    }
    return true;
}

void close_for_command(command_register& the_register, record_list& head)
{
    close_register(the_register.hold, head);
}
