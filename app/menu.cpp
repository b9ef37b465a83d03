// The banner, the menu and the loop that dispatches the operations.
#include "app/menu.h"

#include "app/command_output.h"
#include "app/opening_words.h"
#include "operations/operations.h"
#include "operations/editing.h"
#include "register/register.h"
#include "system/platform.h"
#include "ui/console.h"
#include "ui/reasons.h"
#include "ui/text.h"

#include <memory>
#include <new>

namespace {

struct menu_item {
    long long choice;
    const char* row;
    void (*operation)(held_register& the_register, record_list* head);  // none for leaving
};

// The menu, in the order it is shown.
const menu_item menu[] = {
    {1, "\t\t*   [1]      查看所有设备信息            *", Disp},
    {2, "\t\t*   [2]      设备的录入                  *", Add},
    {3, "\t\t*   [3]      设备的修改                  *", Modify},
    {4, "\t\t*   [4]      设备的分类统计              *", Statistics},
    {5, "\t\t*   [5]      设备的破损耗费和遗损处理    *", Cost_handleway},
    {6, "\t\t*   [6]      设备的查询                  *", Query},
    {0, "\t\t*   [0]      退出                        *", nullptr},
};

void write_menu()
{
    const char* edge = "\t\t******************************************";
    const char* blank = "\t\t*                                        *";
    write_line(gbk(edge));
    write_line(gbk(blank));
    write_line(gbk("\t\t*           实验设备管理系统*"));
    write_line(gbk(blank));
    for (const menu_item& item : menu)
        write_line(gbk(item.row));
    write_line(gbk(blank));
    write_line(gbk(edge));
    write_text(gbk("\n\n请输入你要操作的序号:"));
}

const menu_item* find_item(long long choice)
{
    for (const menu_item& item : menu)
        if (item.choice == choice)
            return &item;
    return nullptr;
}

const char* const out_of_memory_notice = "\n\t\t>>>>>>>>>>提示:内存不足,已保存数据并退出!<<<<<<<<<<";

// Commits what a failed commit kept, then says farewell. When that failed again, says so and
// returns how (failed: the changes are still in memory; left_to_next_start: the run cannot go on).
commit_result leave(held_register& the_register)
{
    commit_outcome outcome = commit_kept(the_register);
    tell_commit(outcome);
    if (outcome.result == commit_result::committed)
        write_line(gbk("\n\t\t>>>>>>>>>>提示:已经退出系统,ByeBye!<<<<<<<<<<\n\n"));
    return outcome.result;
}

// Leaves as menu item 0 does, because no more input can come. Returns the exit status: 0 after
// a save at the end of input, 128 plus the signal's number after one forced by a signal, 1 when
// saving failed and there is nobody left to retry.
int leave_for_good(held_register& the_register)
{
    if (leave(the_register) != commit_result::committed)
        return 1;
    return ending_signal() != 0 ? 128 + ending_signal() : 0;
}

// The notices of a database's register lost to the run, %s the reason: its connection ended while
// a change was made, or while none was; or what others committed could not be taken in.
const char* const lost_notice = "\n\t\t>>>>>>>>>>提示:数据库连接中断(%s),本次修改未保存,程序已退出!<<<<<<<<<<";
const char* const lost_unchanged_notice = "\n\t\t>>>>>>>>>>提示:数据库连接中断(%s),程序已退出!<<<<<<<<<<";
const char* const not_taken_notice = "\n\t\t>>>>>>>>>>提示:无法读入其他用户的修改(%s),程序已退出!<<<<<<<<<<";

// Says that the database's register was lost to the run, for reason, while a change was made
// (changing) or before any: the run cannot go on, and what was reported as done before is in the
// database.
int end_for_lost_register(const failure& reason, bool changing)
{
    const char* notice = not_taken_notice;
    if (reason.kind == failure_kind::connection_lost)
        notice = changing ? lost_notice : lost_unchanged_notice;
    write_line(format_text(notice, {reason_words_gbk(reason)}));
    return 1;
}

int run_menu(held_register& the_register, record_list* head)
{
    for (;;) {
        write_menu();
        long long choice = 0;
        integer_read answer = read_integer(choice);
        if (answer == integer_read::ended)
            return leave_for_good(the_register);
        const menu_item* item = answer == integer_read::number ? find_item(choice) : nullptr;
        if (item == nullptr) {
            write_line(gbk("\n\t\t>>>>>>>>>>提示:输入错误!<<<<<<<<<<"));
        } else if (item->operation == nullptr) {
            commit_result left = leave(the_register);
            if (left == commit_result::committed)
                return 0;
            if (left == commit_result::left_to_next_start)
                return 1;
        } else {
            // What other sessions committed is taken first, so the operation sees it.
            failure reason;
            if (!take_others_changes(the_register, *head, reason))
                return end_for_lost_register(reason, false);
            item->operation(the_register, head);
            switch (register_standing(the_register, reason)) {
            case commit_standing::going:
                break;
            case commit_standing::lost:
                return end_for_lost_register(reason, true);
            case commit_standing::lost_after_change:
                return end_for_lost_register(reason, false);
            case commit_standing::left_to_next_start:
                return 1;  // its notice said so: the next start completes the change
            }
            if (input_exhausted())
                return leave_for_good(the_register);
        }
    }
}

// Runs the menu, and when memory runs out in it, saves what the register holds and leaves with
// status 1. Memory for that save is set aside first and given back once memory has run out.
int run_menu_until_memory_runs_out(held_register& the_register, record_list* head)
{
    std::unique_ptr<char[]> set_aside(new (std::nothrow) char[1 << 20]);
    gbk(save_failed_notice);  // converted now: once memory has run out, it may no longer be
    gbk(left_to_next_start_notice);
    gbk(out_of_memory_notice);
    gbk(lost_notice);
    gbk(lost_unchanged_notice);
    gbk(not_taken_notice);
    try {
        return run_menu(the_register, head);
    } catch (const std::bad_alloc&) {
        set_aside.reset();
        commit_outcome outcome = commit_kept(the_register);
        outcome.found = commits_found{};  // memory has run out: only the notices made above are written
        if (outcome.result == commit_result::committed)
            write_line(gbk(out_of_memory_notice));
        else
            tell_commit(outcome);
        return 1;
    }
}

// Opens the register into the_register, its records loaded into head, writing what the start
// found that the user should know of. Returns false with the notice, the dialogue's line for write_line, when the
// program cannot go on.
bool start_register(held_register& the_register, const std::string& path, record_list& head, opening_report& opened,
                    std::string& notice)
{
    failure reason;
    register_open outcome = open_register(the_register, path, {true, true, true}, head, opened, reason);
    if (outcome != register_open::opened) {
        notice = not_opened_notice(outcome, reason);
        return false;
    }
    write_recovery_notices(opened.recovery);
    if (opened.created)
        write_line(gbk("硬盘中未存有数据!!\n"));
    end_run_on_map_fault(shown_bytes(gbk(
        "\n\t\t>>>>>>>>>>提示:数据文件已被其他程序截短,无法继续读取,程序已退出!已保存的修改都在日志中。<<<<<<<<<<\n")));
    return true;
}

}  // namespace

int run_database_program(const std::string& conninfo)
{
    open_console();
    int status = 1;
    held_register the_register;
    record_list head{};
    failure reason;
    register_open outcome = open_database_register(the_register, conninfo, head, reason, report_server_warning);
    if (outcome == register_open::opened)
        status = run_menu_until_memory_runs_out(the_register, &head);
    else
        report_problem(database_not_opened_message(outcome, register_label(the_register, conninfo), conninfo, reason));
    close_register(the_register, head);
    close_console();
    return status;
}

int run_program(const std::string& data_file_path)
{
    open_console();
    int status = 1;
    held_register the_register;
    record_list head{};
    opening_report opened;
    std::string notice;
    if (start_register(the_register, data_file_path, head, opened, notice))
        status = run_menu_until_memory_runs_out(the_register, &head);
    else
        write_line(notice);
    close_register(the_register, head);
    close_console();
    return status;
}
