// The reasons the layers below give, in the words of the dialogue's notices: each converted to
// GBK once, whatever its language, and nothing of one lost.
#include "stores/data_file/journal.h"
#include "support/session.h"
#include "system/platform.h"
#include "ui/reasons.h"

#include <gtest/gtest.h>

namespace {

struct reason_case {
    std::string reason;
    std::string words;  // UTF-8; the notice holds its GBK bytes
};

TEST(Reasons, EachReachesTheDialoguesNoticeAsGbkOnce)
{
    const reason_case cases[] = {
        {own_reason::not_regular_file, "不是普通文件"},                                      // the layer's own, worded
        {"journal: " + std::string(journal_reason::ends_early), "日志文件: 日志提前结束"},   // naming its file
        {"No space left on device", "No space left on device"},                              // the system's
        {"内存不足,或数据库中的值存不进数据文件", "内存不足,或数据库中的值存不进数据文件"},  // the database store's
        {"关系 \"devices\" 不存在", "关系 \"devices\" 不存在"},                              // the server's
    };
    for (const reason_case& c : cases)
        EXPECT_EQ(reason_words_gbk(c.reason), G(c.words)) << c.reason;
}

struct failure_case {
    failure reason;
    std::string words;  // UTF-8
};

TEST(Reasons, AStoresReasonIsWordedInChineseFromWhatHappened)
{
    const failure_case cases[] = {
        {{failure_kind::value_not_fit, ""}, "数据库中的值存不进数据文件"},
        {{failure_kind::out_of_memory, ""}, "内存不足"},
        {{failure_kind::field_not_fit, "12 kind"}, "设备表第 12 行的 kind 存不进数据文件"},
        {{failure_kind::tables_version, "2 1"}, "数据库中表的版本是 2,本程序使用版本 1"},
        {{failure_kind::database_encoding, "LATIN1"}, "数据库的编码是 LATIN1,不是 UTF8"},
        {{failure_kind::server, "关系 \"devices\" 不存在"}, "关系 \"devices\" 不存在"},  // the server's own
        {{failure_kind::connection_lost, "server closed the connection unexpectedly"},
         "server closed the connection unexpectedly"},
        {system_failure("journal: " + std::string(journal_reason::ends_early)), "日志文件: 日志提前结束"},
    };
    for (const failure_case& c : cases) {
        EXPECT_EQ(reason_words(c.reason), c.words) << c.reason.text;
        EXPECT_EQ(reason_words_gbk(c.reason), G(c.words)) << c.reason.text;
    }
    EXPECT_FALSE(said(system_failure("")));
}

TEST(Reasons, ACharacterGbkLacksIsWrittenOutNotLost)
{
    EXPECT_EQ(reason_words_gbk("值 \xF0\x9F\x94\xA5 太长"), G("值 \\u{1F525} 太长"));
    EXPECT_EQ(reason_words_gbk("bad \xFF byte"), "bad \\xFF byte");
}

}  // namespace
