// A pass of Modify or of the damage operation ends with its notice. One cut short while it waits
// for its next field (the end of input, a hangup, a termination signal, Ctrl-C) is not committed:
// the device keeps what it had before the pass, in the data file, in an export and in the journal.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/journal.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace devices;
using namespace text;

namespace {

// An operation's dialogue: a first pass that ends with its notice, then a second one that stops
// halfway, at the prompt it waits at.
struct operation_case {
    const char* name;
    std::string typed;      // up to the second pass's wait
    std::string waits_at;   // the prompt the second pass waits at
    change_op op;           // the journal's op of a pass
    std::string after_one;  // the device's block after the first pass alone
    std::string exported;   // its row in the export
};

const operation_case operations[] = {
    {"Modify", "3\n101\n1\n105 新示波器 仪器类 - 否 2020-02 3100\n1\n555 半截名称 ",
     "请输入新设备设备种类名称(原来是 仪器类 ):", change_op::modify,
     block({"105", "仪器类", "新示波器", "3100", "2020-02", "否", "-", "-", "-", "-"}),
     "105,仪器类,新示波器,3100,2020-02,否,-,-,-,-"},
    {"Damage", "5\n101\n1\n是 120 报修\n1\n否 ", "请输入该设备的破损耗费(原来是 120 ):", change_op::damage,
     block({"101", "示波器", "示波器", "3000", "2020-01", "否", "-", "是", "120", "报修"}),
     "101,示波器,示波器,3000,2020-01,否,-,是,120,报修"},
};

// How the run is cut short: 0 for the end of input, else the signal sent.
struct way_case {
    const char* name;
    int signal;
};

void PrintTo(const operation_case& c, std::ostream* out)
{
    *out << c.name;
}

void PrintTo(const way_case& c, std::ostream* out)
{
    *out << c.name;
}

const way_case ways[] = {{"EndOfInput", 0}, {"Hangup", SIGHUP}, {"Termination", SIGTERM}, {"CtrlC", SIGINT}};

class PassCutShort : public ::testing::TestWithParam<std::tuple<operation_case, way_case>> {};

TEST_P(PassCutShort, IsNotCommittedAndTheDeviceKeepsItsValuesBeforeThePass)
{
    const operation_case& operation = std::get<0>(GetParam());
    const way_case& way = std::get<1>(GetParam());
    work_folder folder;
    folder.put_data(block(scope) + block(meter));
    live_session live = start_live(folder);
    live.type(G(operation.typed));
    ASSERT_TRUE(live.wait_for(G(operation.waits_at))) << live.seen;
    int status = 0;
    if (way.signal == 0) {
        status = live.finish();
    } else {
        kill(live.pid, way.signal);
        status = live.wait_for_exit();
    }
    EXPECT_EQ(status, way.signal == 0 ? 0 : 128 + way.signal);

    EXPECT_EQ(folder.data(), operation.after_one + block(meter));
    session_result exported = run_command(folder, {"export"});
    ASSERT_EQ(exported.status, 0) << exported.errors;
    EXPECT_EQ(exported.output,
              "\xEF\xBB\xBF"
              "设备编号,设备种类,设备名称,设备价格,设备购入日期,是否报废,报废日期,是否损坏,破损耗费,处理方式\r\n" +
                  operation.exported + "\r\n102,万用表,万用表,150,2021,否,-,-,-,-\r\n");

    // The journal holds the first pass, committed, and nothing of the second.
    std::optional<journal_contents> journal = journal_of(folder);
    ASSERT_TRUE(journal);
    int passes = 0;
    for (const journal_transaction& t : journal->transactions) {
        EXPECT_NE(t.status, transaction_status::pending);
        passes += t.op == operation.op;
    }
    EXPECT_EQ(passes, 1);
    EXPECT_FALSE(journal->torn);
}

INSTANTIATE_TEST_SUITE_P(EachWayInBothOperations, PassCutShort,
                         ::testing::Combine(::testing::ValuesIn(operations), ::testing::ValuesIn(ways)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

}  // namespace
