// The command line's messages reach the console as the dialogue's text does, in the locale's
// encoding, with what GBK lacks and control characters escaped.
#include "support/fixtures.h"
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

}  // namespace
