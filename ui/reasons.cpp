// The reasons of the layers below in Chinese: the kinds of failure the stores report, and the
// system layer's and the data file's store's own reasons.
#include "ui/reasons.h"

#include "stores/data_file/journal.h"
#include "stores/data_file/journaled_file.h"
#include "system/platform.h"
#include "ui/text.h"

#include <cstring>

namespace {

struct worded_reason {
    const char* reason;
    const char* words;
};

constexpr worded_reason worded_reasons[] = {
    {own_reason::not_regular_file, "不是普通文件"},
    {own_reason::foreign_link, "是另一个用户的符号链接"},
    {own_reason::replaced_again_and_again, "文件一再被替换"},
    {own_reason::path_too_long, "路径太长"},
    {own_reason::is_directory, "是一个文件夹"},
    {own_reason::is_socket, "是一个套接字"},
    {own_reason::folder_missing, "所在的文件夹不存在"},
    {own_reason::drive_missing, "所在的驱动器不存在"},
    {journal_reason::not_a_journal, "不是本程序的日志"},
    {journal_reason::ends_early, "日志提前结束"},
    {journal_reason::lacks_record, "日志中缺少倒推所需的记录"},
    {commit_reason::no_data_file, "已不在原处"},
    {commit_reason::held_elsewhere, "正在被另一个程序使用"},
    {commit_reason::left_to_next_start, "上次保存失败且无法撤销"},
};

// The files a commit's reason may name in front of it, and their Chinese names.
constexpr worded_reason worded_files[] = {
    {commit_reason::journal, "日志文件"},
    {commit_reason::data_file, "数据文件"},
};

// The Chinese words for one of the layer's own reasons, or null for a reason of the system.
const char* own_words(const std::string& reason)
{
    for (const worded_reason& worded : worded_reasons)
        if (reason == worded.reason)
            return worded.words;
    return nullptr;
}

// The file a reason names in front of it ("journal: ..."): its Chinese name, with the rest of the
// reason in rest; null when it names none.
const char* file_words(const std::string& reason, std::string& rest)
{
    for (const worded_reason& file : worded_files) {
        std::size_t length = std::strlen(file.reason);
        if (reason.compare(0, length, file.reason) == 0 && reason.compare(length, 2, ": ") == 0) {
            rest = reason.substr(length + 2);
            return file.words;
        }
    }
    return nullptr;
}

// The Chinese words for each kind of failure whose words need nothing of its text, or null.
struct worded_kind {
    failure_kind kind;
    const char* words;
};

constexpr worded_kind worded_kinds[] = {
    {failure_kind::out_of_memory, "内存不足"},
    {failure_kind::field_not_gbk, "设备的字段不是 GBK 文字,无法存入数据库"},
    {failure_kind::value_not_fit, "数据库中的值存不进数据文件"},
    {failure_kind::history_value_not_fit, "历史中的值存不进数据文件"},
    {failure_kind::history_row_orphaned, "历史中的修改不属于任何一次事务"},
    {failure_kind::not_checkable, "数据库中的登记册还不能检查"},
    {failure_kind::row_malformed, "设备表的行格式不对"},
    {failure_kind::positions_broken, "设备表的位置不连续"},
    {failure_kind::conninfo_password,
     "--database 的连接串里不能写密码(命令行对本机所有用户可见),请把密码写在 ~/.pgpass 中"},
    {failure_kind::no_such_store, "这个版本不支持数据库"},
    {failure_kind::none_open, "没有打开的登记册"},
    {failure_kind::held_by_dialogues, "正在对话中使用"},
    {failure_kind::held_by_replace, "正在被另一个导入(import --replace)使用"},
    {failure_kind::first_version_tables,
     "数据库中的登记册是第 1 版(表在 public 中),请先由它的所有者运行 init,把它移入 labequip 模式"},
};

// The two words of a reason's text that names two things ("first second"): the first in first,
// the rest in second.
void split_in_two(const std::string& text, std::string& first, std::string& second)
{
    std::size_t space = text.find(' ');
    first = text.substr(0, space);
    second = space == std::string::npos ? "" : text.substr(space + 1);
}

}  // namespace

std::string reason_words(const failure& reason)
{
    for (const worded_kind& worded : worded_kinds)
        if (reason.kind == worded.kind)
            return worded.words;
    std::string first;
    std::string second;
    switch (reason.kind) {
    case failure_kind::system:
        return reason_words(reason.text);
    case failure_kind::field_not_fit:
        split_in_two(reason.text, first, second);
        return "设备表第 " + first + " 行的 " + second + " 存不进数据文件";
    case failure_kind::tables_version:
        split_in_two(reason.text, first, second);
        return "数据库中表的版本是 " + first + ",本程序使用版本 " + second;
    case failure_kind::foreign_schema:
        return "数据库“" + reason.text + "”中已有名为 labequip 的模式,但它不是登记册的;init 不改动它";
    case failure_kind::not_register_owner:
        split_in_two(reason.text, first, second);
        return "登记册的模式 labequip 属于角色“" + first + "”,角色“" + second + "”不是它的所有者;init 只能由所有者运行";
    case failure_kind::may_not_make_schema:
        split_in_two(reason.text, first, second);
        return "角色“" + first + "”不能在数据库“" + second +
               "”中建立模式;init 须由数据库的所有者(或有 CREATE 权限的角色)运行";
    case failure_kind::number_in_use:
        return "编号 " + reason.text + " 已在登记册中";
    case failure_kind::database_encoding:
        return "数据库的编码是 " + reason.text + ",不是 UTF8";
    case failure_kind::conninfo_unreadable:
        return "--database 的连接串无法解析(" + reason.text + ")";
    default:  // the server's or libpq's own words
        return reason.text;
    }
}

std::string reason_words_gbk(const failure& reason)
{
    return message_in_gbk(reason_words(reason));
}

std::string reason_words(const std::string& reason)
{
    std::string rest;
    if (const char* file = file_words(reason, rest))
        return std::string(file) + ": " + reason_words(rest);
    const char* words = own_words(reason);
    return words != nullptr ? words : reason;
}

std::string reason_words_gbk(const std::string& reason)
{
    return message_in_gbk(reason_words(reason));
}
