// A hangup or a termination signal saves the register as the end of input does.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <csignal>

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

INSTANTIATE_TEST_SUITE_P(HangupAndTermination, EndingSignal, ::testing::Values(SIGHUP, SIGTERM));

} // namespace
