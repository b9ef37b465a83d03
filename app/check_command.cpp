// labequip check: the register's history checked against itself and against the register (the
// data file's journal and the data file, or the database's changes and devices tables), said in
// Chinese on standard output.
#include "app/check_command.h"

#include "app/command_output.h"
#include "app/register_access.h"
#include "register/register.h"
#include "text/time_text.h"

#include <string>

namespace {

// A change as the report names it: its number and time.
std::string transaction_name(const checked_change& t)
{
    return "第 " + std::to_string(t.seq) + " 号修改(" + time_text(t.time, time_style::to_the_second) + ")";
}

// The words for what each store keeps: its history, the register the history leaves, and what
// records a change from outside next.
struct store_words {
    const char* history;
    const char* kept_in;
    const char* recorded_by;
};

store_words words_of(store_kind store)
{
    if (store == store_kind::database)
        return {"历史", "设备表", ""};
    return {"日志", "数据文件", ",下次保存时记入日志"};
}

// The positions as a list for a sentence: 1、5、9.
std::string position_list(const std::vector<std::uint64_t>& positions)
{
    std::string list;
    for (std::uint64_t p : positions)
        list += (list.empty() ? "" : "、") + std::to_string(p);
    return list;
}

// Appends what was found as lines; a problem's line begins with 问题.
std::string found_text(const register_check& check, const store_words& words)
{
    std::string history = words.history;
    std::string kept_in = words.kept_in;
    std::string text;
    if (!check.history_place.empty() && check.damaged.empty())
        text += history + "中每条记录的校验和都正确\n";
    for (const journal_damage& damage : check.damaged)
        text += "问题:" + damage_words(damage) + "\n";
    std::string outside =
        check.outside == 0 ? ""
                           : "(其中 " + std::to_string(check.outside) + " 次是已记入" + history + "的其他程序的改动)";
    if (check.unfollowed.empty())
        text += history + "中有 " + std::to_string(check.changes) + " 次修改" + outside +
                (check.damaged.empty() ? ",每一次都从前一次留下的状态开始\n"
                                       : ",损坏的记录以外,每一次都从前一次留下的状态开始\n");
    for (const unfollowed_change& u : check.unfollowed)
        text += "问题:" + transaction_name(u.next) +
                (u.previous.seq == 0 ? "改动的设备此前不在" + history + "中"
                                     : "不是从" + transaction_name(u.previous) + "留下的状态开始的") +
                ":其间登记册被改动过而没有记入" + history + "\n";
    if (!check.differing_positions.empty())
        text += "问题:" + kept_in + "不是" + history + "留下的状态:位置 " + position_list(check.differing_positions) +
                " 的设备不同\n";
    else if (check.outside_change && check.any_change)
        text += "问题:" + kept_in + "在" + transaction_name(check.last) + "之后被其他程序改动过(文件的修改时间 " +
                time_text(check.outside_seen, time_style::to_the_second) + ")" + words.recorded_by + "\n";
    else if (!check.outside_change && check.any_change)
        text += kept_in + "与" + transaction_name(check.last) + "留下的状态一致\n";
    if (check.torn)
        text += history + "末尾有一条中断的保存留下的不完整记录,下次保存时截去\n";
    return text;
}

// The history as the report's first line names it: the data file's journal, the database's.
std::string history_heading(const register_choice& where, const command_register& the_register,
                            const register_check& check)
{
    if (!check.history_place.empty())
        return "登记册" + quoted_name(where.register_path) + "的日志" + quoted_name(check.history_place);
    return command_register_label(the_register) + "中登记册的历史";
}

}  // namespace

int run_check(const register_choice& where)
{
    record_list head{};
    command_register the_register;
    std::string problem;
    register_open opened = open_for_command(where, register_reading::lock_only, false, the_register, head, problem);
    if (opened == register_open::missing)
        problem = "登记册" + quoted_name(where.register_path) + "不存在";
    if (opened != register_open::opened) {
        report_problem(problem);
        return 1;
    }
    register_check check;
    failure reason;
    bool checked = check_register(the_register.hold, check, reason);
    std::string unchecked = "无法检查" + command_register_name(the_register) + reason_in_message(reason);
    std::string heading = history_heading(where, the_register, check);
    store_words words = words_of(the_register.store);
    close_for_command(the_register, head);
    if (!checked) {
        report_problem(unchecked);
        return 1;
    }
    std::string text;
    bool holds = true;
    if (!check.history_found) {
        text = "登记册" + quoted_name(where.register_path) + "没有日志:还没有保存过修改,没有可检查的历史\n";
    } else {
        holds = register_holds(check);
        text = heading + "\n" + found_text(check, words) + (holds ? "检查完毕:一切正常\n" : "检查完毕:发现问题\n");
    }
    write_output_text(text);
    return holds ? 0 : 1;
}
