// The server stopped as a crash would while a dialogue waits: the change in hand is not reported,
// the program ends with status 1 saying why, and every change it reported is there once the
// server is started again.
#include "database/server.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

using namespace devices;

namespace {

TEST(StoppedServer, EndsTheDialogueAndKeepsEveryReportedChange)
{
    REQUIRE_SERVER();
    scratch_database lab;
    put_devices(lab.conninfo(), block(scope));
    work_folder folder;
    live_session live = start_live(folder, on_database(lab.conninfo()));
    ASSERT_TRUE(live.wait_for("请输入你要操作的序号:"));
    live.type("2\n102 万用表 万用表 150 2021 否 -\n0\n3\n101\n1\n");
    ASSERT_TRUE(live.wait_for("请输入新设备号(原来是 101 ):")) << live.seen;
    ASSERT_NE(live.seen.find("已经完成一条记录的添加"), std::string::npos);

    ASSERT_TRUE(crash_server());
    live.type("101 a b c d e f\n");
    EXPECT_EQ(live.wait_for_exit(), 1);
    EXPECT_EQ(live.seen.find("该项记录数据已经成功修改"), std::string::npos);
    EXPECT_NE(live.seen.find("\n\t\t>>>>>>>>>>提示:数据库连接中断("), std::string::npos) << live.seen;
    EXPECT_NE(live.seen.find("),本次修改未保存,程序已退出!<<<<<<<<<<\n"), std::string::npos) << live.seen;

    ASSERT_TRUE(restart_server());
    EXPECT_EQ(devices_in(lab.conninfo()), block(scope) + block(meter));
}

}  // namespace
