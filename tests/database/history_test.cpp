// history and export --as-of on a register in a database: every reported change is there, with
// the server's time and user, a device's history goes on across a change of its number, and the
// register as it stood after each transaction comes back.
#include "database/server.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

using namespace devices;

namespace {

// Each step a reported change, by the dialogue or by a command, as (arguments, input).
struct step {
    std::vector<std::string> arguments;
    std::string input;
};

TEST(DatabaseHistory, ShowsEveryChangeAndTheRegisterAsItStoodAfterEach)
{
    REQUIRE_SERVER();
    scratch_database lab;
    const step steps[] = {
        {{}, "2\n101 示波器 示波器 3000 2020-01 否 -\n0\n0\n"},
        {{"import", "-"}, "num,kind,name\n102,万用表,万用表\n"},
        {{}, "3\n101\n1\n201 示波器 数字示波器 3000 否 2020-01 3100\n0\n0\n"},
        {{}, "5\n201\n1\n是 120 报修\n0\n0\n"},
    };
    std::vector<std::string> after_each;
    for (const step& s : steps) {
        session_result r = run_on_database(lab.conninfo(), s.arguments, s.input);
        ASSERT_EQ(r.status, 0) << r.errors;
        after_each.push_back(run_on_database(lab.conninfo(), {"export"}).output);
    }

    session_result json = run_on_database(lab.conninfo(), {"history", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.errors;
    std::vector<std::string> objects = lines_of(json.output);
    ASSERT_EQ(objects.size(), 6u);  // [, an object per device touched, ]
    const char* expected[] = {"\"seq\":1,", "\"op\":\"add\",\"position\":1,\"before\":null",
                              "\"seq\":2,", "\"op\":\"import\",\"position\":2,\"before\":null",
                              "\"seq\":3,", "\"op\":\"modify\",\"position\":1,\"before\":{\"num\":\"101\"",
                              "\"seq\":4,", "\"op\":\"damage\",\"position\":1,\"before\":{\"num\":\"201\""};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(objects[1 + i].find(expected[2 * i]), std::string::npos) << objects[1 + i];
        EXPECT_NE(objects[1 + i].find(expected[2 * i + 1]), std::string::npos) << objects[1 + i];
        EXPECT_NE(objects[1 + i].find("\"user\":\"postgres\""), std::string::npos) << objects[1 + i];
    }

    // The device's history by its old number and by its new one: the same three transactions.
    for (const std::string number : {"101", "201"}) {
        session_result csv = run_on_database(lab.conninfo(), {"history", number, "--format", "csv"});
        ASSERT_EQ(csv.status, 0) << csv.errors;
        std::string shown = csv.output;
        EXPECT_NE(shown.find(",添加,1,101,设备编号,,101"), std::string::npos) << shown;
        EXPECT_NE(shown.find(",修改,1,201,设备编号,101,201"), std::string::npos) << shown;
        EXPECT_NE(shown.find(",破损处理,1,201,是否损坏,-,是"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("万用表"), std::string::npos) << shown;
    }

    // At each transaction's time, the register as it was then; before the first, refused.
    std::vector<std::string> times = lines_of(
        sql_value(lab.conninfo(), "SELECT to_char(max(time) AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"') "
                                  "FROM changes GROUP BY transaction ORDER BY min(id)"));
    ASSERT_EQ(times.size(), after_each.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        session_result past = run_on_database(lab.conninfo(), {"export", "--as-of", times[i]});
        EXPECT_EQ(past.status, 0) << past.errors;
        EXPECT_EQ(past.output, after_each[i]) << times[i];
    }
    session_result too_early = run_on_database(lab.conninfo(), {"export", "--as-of", "2000-01-01"});
    EXPECT_EQ(too_early.status, 1);
    EXPECT_EQ(too_early.errors.rfind("labequip: 历史从 ", 0), 0u) << too_early.errors;
    EXPECT_EQ(too_early.output, "");
}

}  // namespace
