// The data file across runs: what a start reads and what leaving writes back, byte for byte.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace devices;
using namespace text;

namespace {

TEST(DataFile, WholeRecordsSurviveAStartAndALeaveByteForByte)
{
    // Random bytes: fillers, fields with no terminator, anything a foreign file may hold. The
    // larger register is one the program readies its memory for before reading it.
    for (size_t records : {50, 150000}) {
        std::string stored = random_bytes(records * 105, 7);
        session_result result = run_session("0\n", stored);
        EXPECT_EQ(result.output, G(menu + bye));
        EXPECT_EQ(result.data, stored) << records << " records";
    }
}

TEST(DataFile, AnEmptyFileGivesAnEmptyListWithoutANotice)
{
    session_result result = run_session("1\n0\n", std::string());
    EXPECT_EQ(result.output, G(menu + nothing_to_show + menu + bye));
    EXPECT_EQ(result.data, std::string());
}

TEST(DataFile, AMissingFileGivesTheNoticeAndIsCreatedOnLeaving)
{
    session_result result = run_session("0\n");
    EXPECT_EQ(result.output, G(no_data_file + menu + bye));
    EXPECT_EQ(result.data, std::string());
}

TEST(DataFile, AShortTailIsIgnoredAndGoneOnceTheRegisterIsSaved)
{
    std::string stored = block(scope) + "x";
    session_result changed = run_session(add_one + "0\n", stored);
    EXPECT_EQ(changed.data, block(scope) + added_block);
}

struct unchanged_session {
    const char* name;
    std::string stored;
    std::string input;
};

void PrintTo(const unchanged_session& u, std::ostream* out)
{
    *out << u.name;
}

class UnchangedSession : public ::testing::TestWithParam<unchanged_session> {};

// A session that changes no byte of the register does not write it: its bytes and its time of
// change stay, a short tail and a file of no whole record among them.
TEST_P(UnchangedSession, LeavesTheFileAsItWas)
{
    work_folder folder;
    folder.put_data(GetParam().stored);
    struct stat before {};
    ASSERT_EQ(stat(folder.data_path().c_str(), &before), 0);
    session_result result = run_in(folder, GetParam().input);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.data, GetParam().stored);
    struct stat after {};
    ASSERT_EQ(stat(folder.data_path().c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

INSTANTIATE_TEST_SUITE_P(DataFile, UnchangedSession,
                         ::testing::Values(unchanged_session{"ListQueryLeave", block(scope) + "x", "1\n6\n101\n0\n0\n"},
                                           unchanged_session{"NoWholeRecord", std::string(50, 'x'), "1\n0\n"},
                                           unchanged_session{
                                               "RetypedTheSameValues", block(scope) + "tail",
                                               G("3\n101\n1\n101 示波器 示波器 - 否 2020-01 3000\n0\n0\n")},
                                           unchanged_session{"EndOfInput", block(scope), "1\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DataFile, EnteredRecordsFollowTheLoadedOnesInOrderOfEntry)
{
    session_result result =
        run_session(G("2\n201 万用表 数字表 150 2021 否 -\n202 电源 直流电源 80 2022 是 2023\n0\n0\n"), block(scope));
    EXPECT_EQ(result.data, block(scope) + block({"201", "万用表", "数字表", "150", "2021", "否", "-", "-", "-", "-"}) +
                               block({"202", "电源", "直流电源", "80", "2022", "是", "2023", "-", "-", "-"}));
}

TEST(DataFile, AShorterValueKeepsTheOlderTailInTheFile)
{
    std::vector<std::string> long_number = scope;
    long_number[0] = "12345678";
    session_result result = run_session(G("3\n12345678\n1\n9 a b c d e f\n0\n0\n"), block(long_number));
    ASSERT_TRUE(result.data);
    EXPECT_EQ(result.data->substr(0, 10), std::string("9\0"
                                                      "345678\0\0",
                                                      10));
}

TEST(DataFile, AFieldWithoutTerminatorIsItsWholeSlot)
{
    std::string record = block(scope);
    record.replace(0, 10, "ABCDEFGHIJ");  // num fills its slot, no zero byte
    session_result result = run_session("6\nABCDEFGHIJ\n0\n0\n", record);
    EXPECT_EQ(result.output, G(menu + query_hint + query_prompt + header +
                               "│ABCDEFGHIJ│示波器│  示波器│3000│   2020-01│  否│         -│   -│   -│   -│" + bottom +
                               query_hint + query_prompt + not_found + menu + bye));
    EXPECT_EQ(result.data, record);
}

}  // namespace
