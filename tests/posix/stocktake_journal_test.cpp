// A stocktake's scans in the journal: each answered scan survives a kill -9, a scan's torn entry is
// cut off, and a journal of version 1 (before scans) reads as it did and takes the new version
// with its first scan.
#include "support/fixtures.h"
#include "support/journal.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

using namespace devices;

namespace {

std::string three_devices()
{
    return block(scope) + block(meter) + block(old_scope);
}

// The stocktake's state as CSV rows, without the header.
std::vector<std::string> status_rows(const work_folder& folder)
{
    session_result status = run_command(folder, {"stocktake", "--status", "--format", "csv"});
    EXPECT_EQ(status.status, 0) << status.errors;
    std::vector<std::string> rows = lines_of(status.output);
    if (!rows.empty())
        rows.erase(rows.begin());
    return rows;
}

// A stocktake at work over three devices, its scan of 101 answered.
void start_stocktake_of_101(work_folder& folder, live_session& live)
{
    folder.put_data(three_devices());
    session_options options;
    options.arguments = {"stocktake"};
    live = start_live(folder, options);
    live.type("101\n");
    ASSERT_TRUE(live.wait_for(G("已清点: 101 示波器(示波器) 1/2\n"))) << live.seen;
}

TEST(StocktakeJournal, AKillBetweenScansLosesNoScanThatWasAnswered)
{
    work_folder folder;
    live_session live;
    ASSERT_NO_FATAL_FAILURE(start_stocktake_of_101(folder, live));
    live.type("555\n");
    ASSERT_TRUE(live.wait_for(G("未登记的编号: 555\n"))) << live.seen;
    kill(live.pid, SIGKILL);
    EXPECT_EQ(live.wait_for_exit(), 128 + SIGKILL);

    std::vector<std::string> rows = status_rows(folder);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].rfind("已清点,1,101,", 0), 0u) << rows[0];
    EXPECT_EQ(rows[1].rfind("未清点,2,102,", 0), 0u) << rows[1];
    EXPECT_EQ(rows[3].rfind("未登记,,555,", 0), 0u) << rows[3];
    // The next run goes on from both scans.
    session_result next = run_command(folder, {"stocktake"}, "102\n");
    EXPECT_EQ(lines_of(next.output)[0], G("已清点: 102 万用表(万用表) 2/2"));
    EXPECT_EQ(folder.data(), three_devices());
}

TEST(StocktakeJournal, AStocktakeHoldsTheRegisterAsTheDialogueDoes)
{
    work_folder folder;
    live_session live;
    ASSERT_NO_FATAL_FAILURE(start_stocktake_of_101(folder, live));
    session_result dialogue = run_in(folder, "0\n");
    EXPECT_EQ(dialogue.output, G("\t\t>>>>>>>>>>提示:数据文件正在被另一个程序使用,程序已退出!<<<<<<<<<<\n"));
    session_result second = run_command(folder, {"stocktake"}, "102\n");
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.output, "");
    EXPECT_EQ(live.finish(), 0);
}

TEST(StocktakeJournal, AScanCutShortIsNotReadAndTheNextOneFollowsTheWholeOnes)
{
    work_folder folder;
    folder.put_data(three_devices());
    ASSERT_EQ(run_command(folder, {"stocktake"}, "101\n").status, 0);
    std::string whole = *file_in(folder, journal_name());
    ASSERT_EQ(run_command(folder, {"stocktake"}, "102\n").status, 0);
    std::string both = *file_in(folder, journal_name());
    // What a crash in the middle of the second scan's write leaves.
    put_file(folder, journal_name(), both.substr(0, whole.size() + (both.size() - whole.size()) / 2));
    std::vector<std::string> rows = status_rows(folder);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].rfind("已清点,1,101,", 0), 0u) << rows[0];
    EXPECT_EQ(rows[1].rfind("未清点,2,102,", 0), 0u) << rows[1];
    ASSERT_EQ(run_command(folder, {"stocktake"}, "102\n").status, 0);
    EXPECT_EQ(file_in(folder, journal_name())->size(), both.size());
    EXPECT_EQ(status_rows(folder)[1].rfind("已清点,2,102,", 0), 0u);
}

TEST(StocktakeJournal, AJournalOfVersionOneReadsAndTakesTheNewVersionWithItsFirstScan)
{
    work_folder folder;
    folder.put_data(block(scope));
    put_file(folder, "more.csv", G("设备编号,设备名称\r\n102,万用表\r\n"));
    ASSERT_EQ(run_command(folder, {"import", "more.csv"}).status, 0);
    std::string journal = *file_in(folder, journal_name());
    ASSERT_EQ(journal.substr(0, journal_magic_size), "labequip-journal 2\n");
    // The same transactions as a program before scans wrote them.
    std::string as_written = run_command(folder, {"history", "--format", "csv"}).output;
    std::string old_journal = journal_magic_v1 + journal.substr(journal_magic_size);
    put_file(folder, journal_name(), old_journal);
    session_result history = run_command(folder, {"history", "--format", "csv"});
    EXPECT_EQ(history.status, 0) << history.errors;
    EXPECT_EQ(history.errors, "");
    EXPECT_EQ(history.output, as_written);

    // A dialogue's commit keeps the version; a scan raises it, the entries before kept as they were.
    ASSERT_EQ(run_in(folder, add_one).status, 0);
    EXPECT_EQ(file_in(folder, journal_name())->substr(0, journal_magic_size), journal_magic_v1);
    std::string before_scan = *file_in(folder, journal_name());
    session_result scanned = run_command(folder, {"stocktake"}, "102\n");
    EXPECT_EQ(scanned.status, 0) << scanned.errors;
    std::string after_scan = *file_in(folder, journal_name());
    EXPECT_EQ(after_scan.substr(0, journal_magic_size), journal_magic);
    EXPECT_EQ(after_scan.substr(journal_magic_size, before_scan.size() - journal_magic_size),
              before_scan.substr(journal_magic_size));
    history = run_command(folder, {"history", "--format", "csv"});
    EXPECT_EQ(history.errors, "");
    EXPECT_NE(history.output.find(",清点,2,102,,,\r\n"), std::string::npos) << history.output;
    EXPECT_EQ(run_command(folder, {"check"}).status, 0);
}

}  // namespace
