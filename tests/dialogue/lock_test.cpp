// One program per register: a second one refuses while the first runs.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace devices;
using namespace text;

namespace {

TEST(Lock, ASecondProgramOnTheSameRegisterRefuses)
{
    work_folder folder;
    folder.put_data(block(scope));
    live_session first = start_live(folder);
    // Waiting for the menu makes sure the first program is up and holding the register before the
    // second one starts.
    ASSERT_TRUE(first.wait_for(G(menu)));

    // The input would add a record if it were read, so the unchanged register shows the refusal
    // came first.
    session_result second = run_in(folder, add_one + "0\n");
    EXPECT_EQ(second.output, G("\t\t>>>>>>>>>>提示:数据文件正在被另一个程序使用,程序已退出!<<<<<<<<<<\n"));
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(folder.data(), block(scope));

    first.type("0\n");
    EXPECT_EQ(first.finish(), 0);
    // The same input now succeeds, once the first program has left.
    session_result third = run_in(folder, add_one + "0\n");
    EXPECT_EQ(third.status, 0);
    EXPECT_EQ(third.data, block(scope) + added_block);
}

TEST(Lock, AKilledProgramLeavesNoLockBehind)
{
    work_folder folder;
    live_session first = start_live(folder);
    ASSERT_TRUE(first.wait_for(G(menu)));
    // SIGKILL cannot be caught, so no cleanup code of the program gets to run.
    kill(first.pid, SIGKILL);
    first.finish();
    EXPECT_EQ(run_in(folder, "0\n").status, 0);
}

}  // namespace
