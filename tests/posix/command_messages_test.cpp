// The command line's messages reach the console as the dialogue's text does, in the locale's
// encoding, with what GBK lacks and control characters escaped.
#include "support/fixtures.h"
#include "support/journal.h"
#include "support/session.h"

#include <gtest/gtest.h>

using namespace devices;

namespace {

TEST(CommandMessages, FollowTheLocaleAsTheDialogueDoes)
{
    work_folder folder;
    // The unknown heading starts after the four characters of "num,", hence column 5 in the
    // expected message.
    put_file(folder, "in.csv", "num,颜色\n1,x\n");
    session_options options;
    options.arguments = {"import", "in.csv"};
    const std::string fault = "labequip: 第 1 行第 5 列:未知的列“颜色”\n";
    // Searching back from position 0 can match only there, so this checks how the errors begin and
    // ignores whatever follows.
    EXPECT_EQ(run_in(folder, "", options).errors.rfind(G(fault), 0), 0u);
    options.locale = "C.UTF-8";
    EXPECT_EQ(run_in(folder, "", options).errors.rfind(fault, 0), 0u);
}

TEST(CommandMessages, ShowWhatGbkLacksAndControlCharactersEscaped)
{
    work_folder folder;
    // The three bytes of the byte order mark must not count as a column: the emoji is still
    // reported at column 5.
    put_file(folder, "in.csv", "\xEF\xBB\xBFnum,\xF0\x9F\x98\x80\n1\n");  // an emoji, which GBK lacks
    session_options options;
    options.locale = "C.UTF-8";
    options.arguments = {"import", "in.csv"};
    EXPECT_EQ(run_in(folder, "", options).errors.rfind("labequip: 第 1 行第 5 列:未知的列“\\u{1F600}”\n", 0), 0u);

    // The locale is still C.UTF-8 here, so the expected message is compared without G.
    options.arguments = {"--\x1b]52;c;eA\x07"};
    session_result usage = run_in(folder, "", options);
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.errors.find('\x1b'), std::string::npos);
    EXPECT_EQ(usage.errors.rfind("labequip: 未知的选项“--\\x1B]52;c;eA\\x07”\n", 0), 0u);
}

TEST(CommandMessages, AnOutputThatCannotBeWrittenIsAFaultAndLeavesNoFile)
{
    work_folder folder;
    folder.put_data(block(scope));
    session_options options;
    options.arguments = {"export", "--output", "no-such-folder/out.csv"};
    session_result result = run_in(folder, "", options);
    EXPECT_EQ(result.status, 1);
    // With no start position rfind gives the last match, so 0 also means the message is not
    // repeated later.
    EXPECT_EQ(result.errors.rfind(G("labequip: 无法写入“no-such-folder/out.csv”(No such file or directory)")), 0u);
    EXPECT_EQ(result.data, block(scope));
}

// A command after a crash that cut a commit short: one that writes completes the commit from the
// journal, one that writes nothing reads the register as that completion will leave it.
struct after_crash_case {
    const char* name;
    std::vector<std::string> arguments;
    bool writes;
};

void PrintTo(const after_crash_case& c, std::ostream* out)
{
    *out << c.name;
}

class AfterACrash : public ::testing::TestWithParam<after_crash_case> {};

TEST_P(AfterACrash, ACommandSaysWhetherItCompletedTheCommitOrReadTheRegisterAsTheNextStartCompletesIt)
{
    work_folder folder;
    folder.put_data(block(scope));
    ASSERT_EQ(run_in(folder, add_one + "0\n").status, 0);
    std::optional<std::string> journal = file_in(folder, journal_name());
    ASSERT_TRUE(journal);
    // The crash came with the new record half written and its transaction not yet marked done.
    const std::string crashed = (block(scope) + added_block).substr(0, 150);
    folder.put_data(crashed);
    put_file(folder, journal_name(), first_transaction_only(*journal));
    put_file(folder, "in.csv", "设备编号\n301\n");

    session_options options;
    options.locale = "C.UTF-8";
    options.arguments = GetParam().arguments;
    session_result result = run_in(folder, "", options);
    EXPECT_EQ(result.status, 0) << result.errors;
    const std::string name = std::string("“") + data_file_name + "”";
    const std::string completed = "labequip: 登记册" + name + "上次保存未完成,已从日志完成\n";
    const std::string read_as_completed = "labequip: 登记册" + name + "上次保存未完成,已按下次启动完成它后的样子读取\n";
    EXPECT_EQ(result.errors, GetParam().writes ? completed : read_as_completed);
    if (GetParam().writes) {
        EXPECT_EQ(result.data->substr(0, 2 * 105), block(scope) + added_block);
    } else {
        EXPECT_EQ(result.data, crashed);
        EXPECT_EQ(file_in(folder, journal_name()), first_transaction_only(*journal));
    }
}

INSTANTIATE_TEST_SUITE_P(ThatWriteAndThatDoNot, AfterACrash,
                         ::testing::Values(after_crash_case{"Export", {"export"}, false},
                                           after_crash_case{"History", {"history"}, false},
                                           after_crash_case{"ImportDryRun", {"import", "--dry-run", "in.csv"}, false},
                                           after_crash_case{"Import", {"import", "in.csv"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What export writes after the crash is the register the next start completes.
TEST(CommandMessages, AnExportAfterACrashWritesTheRegisterAsTheNextStartCompletesIt)
{
    work_folder folder;
    folder.put_data(block(scope));
    ASSERT_EQ(run_in(folder, add_one + "0\n").status, 0);
    session_result before_crash = run_command(folder, {"export"});
    std::optional<std::string> journal = file_in(folder, journal_name());
    ASSERT_TRUE(journal);
    folder.put_data((block(scope) + added_block).substr(0, 150));
    put_file(folder, journal_name(), first_transaction_only(*journal));
    EXPECT_EQ(run_command(folder, {"export"}).output, before_crash.output);
}

// history's device number is typed in the console's encoding: one that is no text of it, or holds
// a control character, is a usage error as one too long is, and every message quotes it cut after
// 40 characters.
struct number_case {
    const char* name;
    const char* locale;   // C: a GBK console
    std::string typed;    // the argument's bytes
    std::string problem;  // UTF-8: the message as a UTF-8 console shows it
};

void PrintTo(const number_case& c, std::ostream* out)
{
    *out << c.name;
}

const std::string forty_a(40, 'a');

const number_case refused_numbers[] = {
    {"InvalidUtf8", "C.UTF-8", "\xC3(", "设备编号“\\xC3(”不是有效的 UTF-8 文本"},
    {"EscapeInUtf8", "C.UTF-8", "1\x1b[31m", "设备编号“1\\x1B[31m”含有控制字符"},
    {"C1InUtf8", "C.UTF-8", "1\xC2\x85", "设备编号“1\\xC2\\x85”含有控制字符"},
    {"LackedByGbk", "C.UTF-8", "\xF0\x9F\x98\x80", "设备编号“\\u{1F600}”含有 GBK 没有的字符"},
    {"TooLongCutInTheMessage", "C.UTF-8", forty_a + "bbbbbbbbbb", "设备编号“" + forty_a + "…”太长,最多 9 字节(GBK)"},
    {"InvalidUtf8CutInTheMessage", "C.UTF-8", forty_a + "\xFF", "设备编号“" + forty_a + "…”不是有效的 UTF-8 文本"},
    {"InvalidGbk", "C", "1\xFF", "设备编号“1\\xFF”不是有效的 GBK 文本"},
    // The UTF-8 bytes of 示波器, read as GBK.
    {"Utf8OnAGbkConsole", "C", "示波器", "设备编号“绀烘尝鍣\\xA8”不是有效的 GBK 文本"},
    {"BellInGbk", "C", "1\x07", "设备编号“1\\x07”含有控制字符"},
    {"GbkTooLongCutInTheMessage", "C",
     G("示波器一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"),
     "设备编号“示波器一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七…”太长,最多 9 "
     "字节(GBK)"},
};

class HistoryNumber : public ::testing::TestWithParam<number_case> {};

TEST_P(HistoryNumber, NotTextOfTheConsoleOrWithAControlCharacterIsAUsageError)
{
    const number_case& c = GetParam();
    work_folder folder;
    folder.put_data(block(scope));
    session_options options;
    options.locale = c.locale;
    options.arguments = {"history", c.typed};
    session_result result = run_in(folder, "", options);
    EXPECT_EQ(result.status, 2);
    std::string shown = std::string(c.locale) == "C" ? G(c.problem) : c.problem;
    EXPECT_EQ(result.errors.rfind("labequip: " + shown + "\n", 0), 0u) << result.errors;
    EXPECT_EQ(result.output, "");
}

INSTANTIATE_TEST_SUITE_P(Refused, HistoryNumber, ::testing::ValuesIn(refused_numbers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandMessages, HistorysDeviceNumberIsReadInTheConsolesEncoding)
{
    work_folder folder;
    folder.put_data(block(scope));
    ASSERT_EQ(run_in(folder, G("3\n101\n1\n示波器 a b c d e f\n0\n0\n")).status, 0);
    for (const char* locale : {"C", "C.UTF-8"}) {
        session_options options;
        options.locale = locale;
        options.arguments = {"history", std::string(locale) == "C" ? G("示波器") : "示波器", "--format", "csv"};
        session_result result = run_in(folder, "", options);
        EXPECT_EQ(result.status, 0) << locale << ": " << result.errors;
        EXPECT_NE(result.output.find("示波器"), std::string::npos) << locale;
    }
}

}  // namespace
