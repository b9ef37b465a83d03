// Opening, saving and closing the register for a command.
#include "app/register_access.h"

#include "app/command_output.h"
#include "records/data_file.h"
#include "records/register.h"

namespace {

// Says why the register could not be opened.
void report_not_opened(open_outcome outcome, const std::string& path, const std::string& reason)
{
    std::string name = quoted_name(path);
    switch (outcome) {
    case open_outcome::held_elsewhere:
        report_problem("登记册" + name + "正在被另一个程序使用,未做任何改动");
        return;
    case open_outcome::lock_failed:
        report_problem("登记册" + name + "无法加锁" + reason_in_message(reason) + ",未做任何改动");
        return;
    case open_outcome::out_of_memory:
        report_problem("内存不足,无法读取登记册" + name);
        return;
    default:
        report_problem("无法读取登记册" + name + reason_in_message(reason));
        return;
    }
}

// Says why the register could not be saved.
void report_not_saved(const command_register& held, const std::string& reason)
{
    report_problem("无法保存登记册" + quoted_name(held.path) + reason_in_message(reason) + ",登记册不变");
}

} // namespace

register_opened open_for_command(const std::string& path, register_reading reading, command_register& held,
                                 node& head)
{
    held = command_register{path, path, false};
    opened_register opened;
    std::string reason;
    open_outcome outcome =
        open_register(path, false, reading == register_reading::records, head, opened, reason);
    if (outcome == open_outcome::missing)
        return register_opened::missing;
    if (outcome != open_outcome::opened) {
        report_not_opened(outcome, path, reason);
        return register_opened::failed;
    }
    held.file = opened.path;
    held.claimed = true;
    if (opened.completed_save)
        report_problem("登记册" + quoted_name(path) + "上次保存未完成,已从备份恢复");
    return register_opened::opened;
}

bool read_for_command(const command_register& held, const std::function<bool(const node&)>& take)
{
    std::string reason;
    if (read_each_record(held.file, take, reason))
        return true;
    report_not_opened(open_outcome::unreadable, held.path, reason);
    return false;
}

bool save_for_command(command_register& held, const node& head)
{
    std::string reason;
    if (!held.claimed) {
        // Claimed only now, so that a command that fails leaves no register behind. One that
        // another program made meanwhile was not checked against.
        node none{};
        opened_register opened;
        open_outcome outcome = open_register(held.path, true, false, none, opened, reason);
        if (outcome != open_outcome::opened) {
            report_not_opened(outcome, held.path, reason);
            return false;
        }
        held.file = opened.path;
        held.claimed = true;
        if (!opened.created) {
            report_problem("登记册" + quoted_name(held.path) + "在导入期间由另一个程序创建,未写入任何数据");
            return false;
        }
    }
    if (save(held.file, &head, reason))
        return true;
    report_not_saved(held, reason);
    return false;
}

bool begin_save_for_command(const command_register& held, record_save& saving)
{
    std::string reason;
    if (begin_save(held.file, saving, reason))
        return true;
    report_not_saved(held, reason);
    return false;
}

bool finish_save_for_command(const command_register& held, record_save& saving)
{
    std::string reason;
    if (finish_save(saving, reason))
        return true;
    report_not_saved(held, reason);
    return false;
}

void close_for_command(node& head)
{
    close_register(head);
}
