// The data file across runs: what a start reads and what leaving writes back, byte for byte.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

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

TEST(DataFile, AShortTailIsIgnoredAndGoneAfterSaving)
{
    std::string stored = block(scope) + "x";
    session_result result = run_session("0\n", stored);
    EXPECT_EQ(result.data, block(scope));
}

TEST(DataFile, LeavingWithAnEmptyListTruncatesTheFile)
{
    session_result result = run_session("0\n", std::string(50, 'x'));
    EXPECT_EQ(result.data, std::string());
}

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
    EXPECT_EQ(result.data->substr(0, 10), std::string("9\0" "345678\0\0", 10));
}

TEST(DataFile, AFieldWithoutTerminatorIsItsWholeSlot)
{
    std::string record = block(scope);
    record.replace(0, 10, "ABCDEFGHIJ");  // num fills its slot, no zero byte
    session_result result = run_session("6\nABCDEFGHIJ\n0\n0\n", record);
    EXPECT_EQ(result.output,
              G(menu + query_hint + query_prompt + header +
                "│ABCDEFGHIJ│示波器│  示波器│3000│   2020-01│  否│         -│   -│   -│   -│" + bottom +
                query_hint + query_prompt + not_found + menu + bye));
    EXPECT_EQ(result.data, record);
}

} // namespace
