// What opening the register found, as the dialogue and the commands say it.
#include "app/opening_words.h"

#include "app/command_output.h"
#include "ui/console.h"
#include "ui/reasons.h"
#include "ui/text.h"

#include <string_view>
#include <vector>

namespace {

// ----- The register not opened ---------------------------------------------------------------

// Why opening failed, said three ways: the dialogue's notice on a data file (%s: the reason), a
// command's message on a data file ({name}: the quoted path) and on a database ({name}: the
// database's label). {reason}: the reason in the user's words.
struct not_opened_words {
    register_open outcome;
    const char* notice;
    const char* message;
    const char* database_message;
};

constexpr const char* unreadable_notice = "\t\t>>>>>>>>>>提示:数据文件无法读取(%s),程序已退出!<<<<<<<<<<";
constexpr const char* unreadable_message = "无法读取登记册{name}({reason})";
constexpr const char* unusable_database_message = "{name}无法用作登记册({reason})";

// Every outcome but opened. Only a database is unreachable or has no tables, and a missing data
// file is created for the dialogue and left alone by a command: those read as unreadable.
constexpr not_opened_words not_opened[] = {
    {register_open::unreadable, unreadable_notice, unreadable_message, unusable_database_message},
    {register_open::held_elsewhere, "\t\t>>>>>>>>>>提示:数据文件正在被另一个程序使用,程序已退出!<<<<<<<<<<",
     "登记册{name}正在被另一个程序使用,未做任何改动", "{name}中的登记册正在被整个替换(import --replace),请稍后再试"},
    {register_open::lock_failed, "\t\t>>>>>>>>>>提示:数据文件无法加锁(%s),程序已退出!<<<<<<<<<<",
     "登记册{name}无法加锁({reason}),未做任何改动", "{name}中的登记册无法加锁({reason})"},
    {register_open::out_of_memory, "\t\t>>>>>>>>>>提示:内存不足,程序已退出!<<<<<<<<<<", "内存不足,无法读取登记册{name}",
     "内存不足,无法读取{name}中的登记册"},
    {register_open::unreachable, unreadable_notice, unreadable_message, "无法连接{name}({reason})"},
    {register_open::no_tables, unreadable_notice, unreadable_message,
     "{name}中还没有登记册的表,请先运行 labequip --database {conninfo} init"},
    {register_open::missing, unreadable_notice, unreadable_message, unusable_database_message},
};

// The words for outcome; those of unreadable for one the table lacks.
const not_opened_words& words_for(register_open outcome)
{
    for (const not_opened_words& words : not_opened)
        if (words.outcome == outcome)
            return words;
    return not_opened[0];
}

// The connection string as a shell takes it back: between single quotes unless it needs none.
std::string for_the_shell(const std::string& conninfo)
{
    constexpr std::string_view plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/.:@%+=,-";
    if (!conninfo.empty() && conninfo.find_first_not_of(plain) == std::string::npos)
        return conninfo;
    std::string quoted = "'";
    for (char c : conninfo)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The message text with {name}, {reason} and {conninfo} replaced by name, by the reason in the
// user's words and by the connection string given (checked: it holds no password), for the shell.
std::string filled(const char* text, const std::string& name, const failure& reason, const std::string& conninfo = "")
{
    constexpr std::string_view name_mark = "{name}";
    constexpr std::string_view reason_mark = "{reason}";
    constexpr std::string_view conninfo_mark = "{conninfo}";
    std::string_view rest = text;
    std::string out;
    while (!rest.empty()) {
        if (rest.substr(0, name_mark.size()) == name_mark) {
            out += name;
            rest.remove_prefix(name_mark.size());
        } else if (rest.substr(0, reason_mark.size()) == reason_mark) {
            out += reason_words(reason);
            rest.remove_prefix(reason_mark.size());
        } else if (rest.substr(0, conninfo_mark.size()) == conninfo_mark) {
            out += for_the_shell(conninfo);
            rest.remove_prefix(conninfo_mark.size());
        } else {
            out += rest.front();
            rest.remove_prefix(1);
        }
    }
    return out;
}

// ----- What recovery found -------------------------------------------------------------------

// One thing a start found, as the dialogue's notice (GBK) and as a command's message (UTF-8);
// either is empty where that one does not say it.
struct recovery_words {
    std::string notice;
    std::string message;
};

// What the start found, in the order it is said; name: the register's quoted path, for the
// messages. changes: the run writes, so that a commit cut short was completed on the disk (the
// dialogue always writes).
std::vector<recovery_words> recovery_said(const std::string& name, const recovery_report& recovery, bool changes)
{
    std::vector<recovery_words> said;
    if (recovery.completed && !changes)
        said.push_back({"", "登记册" + name + "上次保存未完成,已按下次启动完成它后的样子读取" +
                                (recovery.outside_change ? ";数据文件另有其他程序的改动" : "")});
    else if (recovery.completed && recovery.outside_change)
        said.push_back(
            {std::string(gbk("\n\t\t>>>>>>>>>>提示:上次未完成的保存已完成;数据文件另有其他程序的改动!<<<<<<<<<<")),
             "登记册" + name + "上次未完成的保存已完成;数据文件另有其他程序的改动"});
    else if (recovery.completed)
        said.push_back({std::string(gbk("\t\t>>>>>>>>>>提示:上次保存未完成,已从日志完成!<<<<<<<<<<")),
                        "登记册" + name + "上次保存未完成,已从日志完成"});
    if (!recovery.rewritten.empty()) {
        std::string positions = positions_in_message(recovery.rewritten);
        said.push_back({format_text("\t\t>>>>>>>>>>提示:第%s条记录已被其他程序改写,保留其现有内容!<<<<<<<<<<",
                                    {message_in_gbk(positions)}),
                        "登记册" + name + "的第" + positions + "条记录已被其他程序改写,保留其现有内容"});
    }
    if (recovery.left_interrupted)
        said.push_back(
            {std::string(gbk("\t\t>>>>>>>>>>提示:数据文件已被其他程序改动,上次未完成的保存未写入!<<<<<<<<<<")),
             "登记册" + name + "已被其他程序改动,上次未完成的保存未写入"});
    // The dialogue says once that the journal has damaged entries; a command names each.
    for (std::size_t i = 0; i < recovery.damaged.size(); ++i)
        said.push_back(
            {i == 0
                 ? std::string(gbk("\n\t\t>>>>>>>>>>提示:日志中有损坏的记录,已在历史中标出,登记册照常可用!<<<<<<<<<<"))
                 : "",
             "登记册" + name + "的" + damage_words(recovery.damaged[i]) + ";登记册照常可用"});
    if (!recovery.other_journal.empty())
        said.push_back(
            {format_text("\t\t>>>>>>>>>>提示:另有一个日志(%s)不接续本日志,其中的历史未读入!<<<<<<<<<<",
                         {message_in_gbk(recovery.other_journal)}),
             "登记册" + name + "另有一个日志" + quoted_name(recovery.other_journal) + "不接续本日志,其中的历史未读入"});
    if (recovery.partial_tail != 0)
        said.push_back({"", "登记册" + name + "末尾有一条不完整的记录(" + std::to_string(recovery.partial_tail) +
                                " 字节),它不算作设备;日志会在它被覆盖时保留其内容"});
    return said;
}

}  // namespace

std::string not_opened_notice(register_open outcome, const failure& reason)
{
    return format_text(words_for(outcome).notice, {reason_words_gbk(reason)});
}

std::string not_opened_message(register_open outcome, const std::string& path, const failure& reason)
{
    return filled(words_for(outcome).message, quoted_name(path), reason);
}

std::string database_not_opened_message(register_open outcome, const std::string& label, const std::string& conninfo,
                                        const failure& reason)
{
    return filled(words_for(outcome).database_message, label, reason, conninfo);
}

void write_recovery_notices(const recovery_report& recovery)
{
    for (const recovery_words& said : recovery_said("", recovery, true))
        if (!said.notice.empty())
            write_line(said.notice);
}

void report_recovery(const std::string& path, const recovery_report& recovery, bool changes)
{
    for (const recovery_words& said : recovery_said(quoted_name(path), recovery, changes))
        if (!said.message.empty())
            report_problem(said.message);
}
