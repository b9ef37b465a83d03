// The system layer's and the data file's store's own reasons in Chinese.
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

}  // namespace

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
