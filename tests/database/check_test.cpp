// labequip check on a register in a database: the changes table's rows follow one another and
// the devices table is what the last of them left; a change made behind the history's back, or a
// history row taken out, is found and named.
#include "database/server.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

using namespace devices;

namespace {

// A register of three devices, one of them changed by the program and one by other SQL.
struct checked_register {
    scratch_database lab;
    checked_register()
    {
        put_devices(lab.conninfo(), block(scope) + block(meter) + block(old_scope));
        sql_value(lab.conninfo(), "UPDATE devices SET cost = '5' WHERE position = 3");
    }
    session_result check() const { return run_on_database(lab.conninfo(), {"check"}); }
};

TEST(DatabaseCheck, ARegisterChangedByTheProgramAndBySqlHolds)
{
    REQUIRE_SERVER();
    checked_register r;
    read_only_role auditor(r.lab);
    session_result checked = run_on_database(auditor.conninfo(), {"check"});
    EXPECT_EQ(checked.status, 0) << checked.errors;
    const std::string label = "数据库“" + r.lab.name + "”(主机 " + server_folder() + ")";
    EXPECT_EQ(checked.output.substr(0, checked.output.find("第 2 号修改")),
              label + "中登记册的历史\n历史中有 2 次修改(其中 1 次是已记入历史的其他程序的改动),每一次都从前一次"
                      "留下的状态开始\n设备表与");
    EXPECT_NE(checked.output.find("留下的状态一致\n检查完毕:一切正常\n"), std::string::npos) << checked.output;
}

TEST(DatabaseCheck, FindsADeviceChangedBehindTheHistoryAndAHistoryRowTakenOut)
{
    REQUIRE_SERVER();
    struct broken_case {
        const char* sql;  // the owner's, behind the history's back
        const char* found;
    };
    const broken_case cases[] = {
        {"ALTER TABLE devices DISABLE TRIGGER devices_updated; UPDATE devices SET price = '1' WHERE position = 2;"
         "ALTER TABLE devices ENABLE TRIGGER devices_updated",
         "问题:设备表不是历史留下的状态:位置 2 的设备不同\n"},
        {"ALTER TABLE devices DISABLE TRIGGER devices_deleted; DELETE FROM devices WHERE position = 3;"
         "ALTER TABLE devices ENABLE TRIGGER devices_deleted",
         "问题:设备表不是历史留下的状态:位置 3 的设备不同\n"},
        {"DELETE FROM changes WHERE op = 'add' AND position = 3", "改动的设备此前不在历史中:其间登记册被改动过"},
        {"UPDATE devices SET cost = '6' WHERE position = 3; DELETE FROM changes WHERE after[9] = '5'",
         "不是从第 1 号修改("},
    };
    for (const broken_case& c : cases) {
        checked_register r;
        sql_value(r.lab.conninfo(), c.sql);
        session_result checked = r.check();
        EXPECT_EQ(checked.status, 1) << c.sql;
        EXPECT_NE(checked.output.find(c.found), std::string::npos) << c.sql << "\n" << checked.output;
        EXPECT_NE(checked.output.find("检查完毕:发现问题\n"), std::string::npos) << checked.output;
    }
}

}  // namespace
