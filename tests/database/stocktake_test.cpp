// labequip stocktake on a register in a database: two people scanning at once, each seeing the
// other's scans, a number recorded once whoever scans it again; the history and the status of
// either; and what a member and the read-only role may do.
#include "database/server.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

using namespace devices;

namespace {

// The answer's line that the session shows next after what it showed before (GBK).
bool answered(live_session& s, const std::string& line)
{
    // The newline makes the match run to the end of the line, so a count such as 1/2 cannot match
    // the start of 1/20.
    return s.wait_for(G(line + "\n"));
}

TEST(DatabaseStocktake, TwoPeopleScanAtOnceAndEachSeesTheOthersScans)
{
    REQUIRE_SERVER();
    scratch_database lab;
    member_role keeper(lab, "_keeper");
    // Three devices are stored but the answers count out of 2: old_scope is not among those to be
    // scanned.
    put_devices(lab.conninfo(), block(scope) + block(meter) + block(old_scope));
    work_folder folder;
    // In the C locale the program writes GBK, hence G() around the expected texts; run_on_database
    // uses C.UTF-8, so the other tests compare plain text.
    live_session first = start_live(folder, on_database(lab.conninfo(), {"stocktake"}, "C"));
    live_session second = start_live(folder, on_database(lab.conninfo(keeper.name), {"stocktake"}, "C"));

    // Each scan is typed only after the answer to the one before has been seen. That fixes the
    // order in the database, which the counts and the rows checked at the end depend on.
    first.type("101\n");
    ASSERT_TRUE(answered(first, "已清点: 101 示波器(示波器) 1/2")) << first.seen;
    second.type("102\n");
    ASSERT_TRUE(answered(second, "已清点: 102 万用表(万用表) 2/2")) << second.seen;
    second.type("101\n");
    ASSERT_TRUE(second.wait_for(G(" 由 postgres 清点,不再记录\n"))) << second.seen;
    first.type("999\n");
    ASSERT_TRUE(answered(first, "未登记的编号: 999")) << first.seen;
    // A number that no device has follows the same rule: the first scan of it is kept and the
    // second only names who made it.
    second.type("999\n");
    ASSERT_TRUE(second.wait_for(G(" 由 postgres 清点,不再记录\n"))) << second.seen;
    first.type("102\n");
    ASSERT_TRUE(first.wait_for(G(" 由 " + keeper.name + " 清点,不再记录\n"))) << first.seen;

    first.type("\n");
    EXPECT_EQ(first.finish(), 0);
    EXPECT_NE(first.seen.find(G("清点结束: 已清点 2/2 台设备\n应清点的设备都已清点\n未登记的编号 1 个: 999\n")),
              std::string::npos)
        << first.seen;
    EXPECT_EQ(second.finish(), 0);
    // Six scans were typed but three rows remain, each under the user who scanned the number
    // first.
    EXPECT_EQ(
        sql_value(lab.conninfo(), "SELECT string_agg(number || ' ' || username, ',' ORDER BY id) FROM labequip.scans"),
        "101 postgres,102 " + keeper.name + ",999 postgres");
    // Scanning must leave the devices as they were. texts_only is needed because the database does
    // not keep the bytes after a field's terminator.
    EXPECT_EQ(devices_in(lab.conninfo()), texts_only(block(scope) + block(meter) + block(old_scope)));
}

TEST(DatabaseStocktake, TheHistoryAndTheStatusShowTheScansAndTheReadOnlyRoleOnlyReadsThem)
{
    REQUIRE_SERVER();
    scratch_database lab;
    // The same block is stored twice, so number 101 stands at positions 1 and 3 and a single scan
    // has to mark both.
    put_devices(lab.conninfo(), block(scope) + block(meter) + block(scope));
    ASSERT_EQ(run_on_database(lab.conninfo(), {"stocktake"}, "101\n555\n").status, 0);

    session_result history = run_on_database(lab.conninfo(), {"history", "--format", "csv"});
    EXPECT_EQ(history.status, 0) << history.errors;
    // The one scan of 101 gives a history line for each of its positions, while 555 has no device
    // and so leaves the position empty.
    EXPECT_NE(history.output.find(",postgres,清点,1,101,,,\r\n"), std::string::npos) << history.output;
    EXPECT_NE(history.output.find(",postgres,清点,3,101,,,\r\n"), std::string::npos) << history.output;
    EXPECT_NE(history.output.find(",postgres,清点,,555,,,未登记的编号\r\n"), std::string::npos) << history.output;

    read_only_role reader(lab);
    session_result status = run_on_database(reader.conninfo(), {"stocktake", "--status", "--format", "csv"});
    EXPECT_EQ(status.status, 0) << status.errors;
    std::vector<std::string> rows = lines_of(status.output);
    // The five rows are the heading, the three devices and the unregistered 555.
    ASSERT_EQ(rows.size(), 5u) << status.output;
    // rfind from position 0 matches only at the start of the row, which leaves out the varying end
    // of a scanned row. The row of 102 was never scanned and can be compared whole.
    EXPECT_EQ(rows[1].rfind("已清点,1,101,示波器,示波器,否,", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2], "未清点,2,102,万用表,万用表,否,,\r");
    EXPECT_EQ(rows[3].rfind("已清点,3,101,", 0), 0u) << rows[3];
    EXPECT_EQ(rows[4].rfind("未登记,,555,,,,", 0), 0u) << rows[4];

    // The reader was not granted record_scan, so the refusal comes when the scan of 102 is to be
    // written.
    session_result refused = run_on_database(reader.conninfo(), {"stocktake"}, "102\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.errors.find("labequip: 无法记录编号“102”的清点("), std::string::npos) << refused.errors;
    EXPECT_EQ(sql_value(lab.conninfo(), "SELECT count(*) FROM labequip.scans"), "2");
    // The three changes are the three devices added at the start; the scans add none.
    EXPECT_EQ(sql_value(lab.conninfo(), "SELECT count(*) FROM labequip.changes"), "3");
}

TEST(DatabaseStocktake, AMemberRecordsOnlyThatANumberWasScanned)
{
    REQUIRE_SERVER();
    scratch_database lab;
    member_role keeper(lab, "_keeper");
    put_devices(lab.conninfo(), block(scope));
    // Neither the table itself nor another's name: the server gives the time, the user and the devices.
    psql_result forged =
        run_psql(lab.conninfo(keeper.name), "INSERT INTO labequip.scans VALUES (100, now(), 'someone', '101', '{1}')");
    // A member has only SELECT on the scans table, so a row with a made-up user and time is
    // refused.
    EXPECT_NE(forged.status, 0) << forged.output;
    // The caller passes a number and a time but no user; the name returned is that of the role
    // connected, and {1} is the position of the only device, 101.
    EXPECT_EQ(
        sql_value(
            lab.conninfo(keeper.name),
            "SELECT scanned_by || ' ' || marked::text FROM labequip.record_scan('101', now() - interval '1 day')"),
        keeper.name + " {1}");
}

}  // namespace
