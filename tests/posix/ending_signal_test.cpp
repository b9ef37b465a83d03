// A hangup, a termination signal or Ctrl-C saves the register as the end of input does, even
// while the program is writing to a console that takes no more output.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace devices;
using namespace text;

namespace {

class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, SavesTheRecordsEnteredAndEndsWithAFailureStatus)
{
    work_folder folder;
    folder.put_data(block(scope));
    live_session live = start_live(folder);
    live.type(add_one + "2\n202 half ");  // the second device is half entered
    ASSERT_TRUE(live.wait_for(G("\n请输入设备名称:")));
    kill(live.pid, GetParam());
    int status = live.wait_for_exit();
    EXPECT_EQ(status, 128 + GetParam());
    EXPECT_EQ(folder.data(), block(scope) + added_block);
}

INSTANTIATE_TEST_SUITE_P(HangupTerminationAndCtrlC, EndingSignal, ::testing::Values(SIGHUP, SIGTERM, SIGINT));

TEST(EndingSignal, SavesWhileStandardOutputIsAFullPipeNobodyReads)
{
    work_folder folder;
    std::string stored;
    for (int i = 0; i < 5000; ++i)
        stored += block(scope);
    folder.put_data(stored);
    live_session live = start_live(folder);
    live.type(add_one + "1\n");  // a listing of 800 KB into a pipe that holds 64 KB
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(live.pid, SIGTERM);
    int status = live.wait_for_exit_unread(10000);
    if (status < 0)
        kill(live.pid, SIGKILL);
    EXPECT_EQ(status, 128 + SIGTERM) << "the program did not end while its output was full";
    live.wait_for_exit();
    EXPECT_EQ(folder.data(), stored + added_block);
}

}  // namespace
