// Opening, committing and closing the register for a command.
#include "app/register_access.h"

#include "app/command_output.h"
#include "stores/data_file/data_file.h"
#include "register/register.h"

namespace {

// Why the register could not be opened, as the message says it.
std::string not_opened_problem(register_open outcome, const std::string& path, const std::string& reason)
{
    std::string name = quoted_name(path);
    switch (outcome) {
    case register_open::held_elsewhere:
        return "登记册" + name + "正在被另一个程序使用,未做任何改动";
    case register_open::lock_failed:
        return "登记册" + name + "无法加锁" + reason_in_message(reason) + ",未做任何改动";
    case register_open::out_of_memory:
        return "内存不足,无法读取登记册" + name;
    default:
        return "无法读取登记册" + name + reason_in_message(reason);
    }
}

// Says what the start found that the user should know of. A command that writes nothing (changes
// unset) completes no commit cut short on the disk: it reads the register as the next start that
// writes will leave it, and says so.
void report_recovery(const std::string& path, const recovery_report& recovery, bool changes)
{
    std::string name = quoted_name(path);
    if (recovery.completed && !changes)
        report_problem("登记册" + name + "上次保存未完成,已按下次启动完成它后的样子读取" +
                       (recovery.outside_change ? ";数据文件另有其他程序的改动" : ""));
    else if (recovery.completed && recovery.outside_change)
        report_problem("登记册" + name + "上次未完成的保存已完成;数据文件另有其他程序的改动");
    else if (recovery.completed)
        report_problem("登记册" + name + "上次保存未完成,已从日志完成");
    if (!recovery.rewritten.empty())
        report_problem("登记册" + name + "的第" + positions_in_message(recovery.rewritten) +
                       "条记录已被其他程序改写,保留其现有内容");
    if (recovery.left_interrupted)
        report_problem("登记册" + name + "已被其他程序改动,上次未完成的保存未写入");
    for (const journal_damage& damage : recovery.damaged)
        report_problem("登记册" + name + "的" + damage_words(damage) + ";登记册照常可用");
    if (!recovery.other_journal.empty())
        report_problem("登记册" + name + "另有一个日志" + quoted_name(recovery.other_journal) +
                       "不接续本日志,其中的历史未读入");
    if (recovery.partial_tail != 0)
        report_problem("登记册" + name + "末尾有一条不完整的记录(" + std::to_string(recovery.partial_tail) +
                       " 字节),它不算作设备;日志会在它被覆盖时保留其内容");
}

}  // namespace

register_open open_for_command(const std::string& path, register_reading reading, bool changes,
                               command_register& the_register, record_list& head, std::string& problem)
{
    the_register = command_register{path, false, {}};
    opening_report opened;
    std::string reason;
    register_use use{false, reading == register_reading::records, changes};
    register_open outcome = open_register(the_register.hold, path, use, head, opened, reason);
    if (outcome == register_open::missing)
        return register_open::missing;
    if (outcome != register_open::opened) {
        problem = not_opened_problem(outcome, path, reason);
        return outcome;
    }
    the_register.claimed = true;
    report_recovery(path, opened.recovery, changes);
    return register_open::opened;
}

bool read_for_command(const command_register& the_register, const std::function<bool(const node&)>& take,
                      std::string& problem)
{
    std::string reason;
    if (read_each_record(held_register_file(the_register.hold), take, reason))
        return true;
    problem = not_opened_problem(register_open::unreadable, the_register.path, reason);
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
            problem = not_opened_problem(outcome, the_register.path, reason);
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

journaled_file& command_register_file(const command_register& the_register)
{
    return held_register_file(the_register.hold);
}

void close_for_command(command_register& the_register, record_list& head)
{
    close_register(the_register.hold, head);
}
