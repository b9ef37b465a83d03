// The journal of whole sessions: each reported change one transaction of its kind, on disk before
// its notice; a register the user may not write is never written, and what was refused is never
// applied later over another user's changes.
#include "records/journal.h"
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/journal.h"
#include "support/session.h"
#include "system/platform.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace devices;
using namespace text;

namespace {

// One transaction as a test compares it: its op and the positions it touched, with whether each
// had a record before and has one after.
struct seen_transaction {
    journal_op op;
    std::vector<std::string> positions;  // "2+" added, "1~" changed, "3-" removed

    bool operator==(const seen_transaction& other) const { return op == other.op && positions == other.positions; }
};

std::ostream& operator<<(std::ostream& out, const seen_transaction& t)
{
    out << op_word(t.op);
    for (const std::string& p : t.positions)
        out << " " << p;
    return out;
}

std::vector<seen_transaction> transactions_in(const work_folder& folder)
{
    std::vector<seen_transaction> seen;
    journal_of(folder, [&](storage_file journal, const journal_contents& contents) {
        for (const journal_transaction& t : contents.transactions) {
            EXPECT_EQ(t.status, transaction_status::done);
            seen_transaction s{t.op, {}};
            std::string reason;
            each_journal_record(
                journal, t,
                [&](const journal_record& r) {
                    const char* how = !r.before.present || r.before.length < record_size ? "+"
                                      : r.after.present                                  ? "~"
                                                                                         : "-";
                    s.positions.push_back(std::to_string(r.position) + how);
                },
                reason);
            seen.push_back(s);
        }
    });
    return seen;
}

struct journal_case {
    const char* name;
    std::vector<std::vector<std::string>> arguments_and_input;  // each run: arguments..., then its input last
    std::string csv;
    std::vector<seen_transaction> expected;
};

const journal_case journal_cases[] = {
    {"AddTwo",
     {{"2\n201 a b c d e f\n202 a b c d e f\n0\n0\n"}},
     "",
     {{journal_op::add, {"3+"}}, {journal_op::add, {"4+"}}}},
    {"ModifyTwoPassesOneUnchanged",
     {{G("3\n101\n1\n555 新名称 k s y t p\n1\n555 新名称 k s y t p\n0\n0\n")}},
     "",
     {{journal_op::modify, {"1~"}}}},
    {"DamageOnePass", {{G("5\n101\n1\n是 300 报修\n0\n0\n")}}, "", {{journal_op::damage, {"1~"}}}},
    {"ImportTwo", {{"import", "in.csv", ""}}, "num,name\n301,x\n302,y\n", {{journal_op::import, {"3+", "4+"}}}},
    {"ReplaceKeepsWhatIsUnchanged",
     {{"import", "--replace", "in.csv", ""}},
     "设备编号,设备种类,设备名称,设备价格,设备购入日期,是否报废,报废日期,是否损坏,破损耗费,处理方式\n"
     "101,示波器,示波器,3000,2020-01,否,-,-,-,-\n",
     {{journal_op::replace, {"2-"}}}},
    {"NothingChangedWritesNothing", {{"1\n6\n101\n4\n1\n示波器\n0\n"}}, "", {}},
};

class Journal : public ::testing::TestWithParam<journal_case> {};

TEST_P(Journal, EachReportedChangeIsOneTransactionOfItsKind)
{
    const journal_case& c = GetParam();
    work_folder folder;
    folder.put_data(block(scope) + block(meter));
    if (!c.csv.empty())
        put_file(folder, "in.csv", c.csv);
    for (const std::vector<std::string>& run : c.arguments_and_input) {
        session_options options;
        options.arguments.assign(run.begin(), run.end() - 1);
        session_result result = run_in(folder, run.back(), options);
        EXPECT_EQ(result.status, 0) << result.errors;
    }
    EXPECT_EQ(transactions_in(folder), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sessions, Journal, ::testing::ValuesIn(journal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Journal, ADeviceReportedAsAddedOutlivesAKillWhileTheProgramWaits)
{
    work_folder folder;
    folder.put_data(block(scope));
    live_session live = start_live(folder);
    live.type("2\n201 a b c d e f\n");
    ASSERT_TRUE(live.wait_for(G(added + add_hint + number_prompt)));
    kill(live.pid, SIGKILL);
    live.finish();
    EXPECT_EQ(folder.data(), block(scope) + added_block);
    session_result again = run_in(folder, "0\n");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.data, block(scope) + added_block);
}

// A member who may read the lab's register but not write it: each change is refused with the
// system's reason, nothing reaches the disk, and the owner's later changes are never undone by it.
TEST(Journal, ARegisterTheUserMayNotWriteIsNeverWritten)
{
    if (!running_as_root())
        GTEST_SKIP() << "running as another user needs root";
    work_folder folder;
    folder.put_data(block(scope));
    ASSERT_EQ(chmod(folder.path.c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder.data_path().c_str(), 0444), 0);
    session_options member;
    member.uid = member.gid = 10002;
    session_result refused = run_in(folder, add_one + "0\n", member);
    EXPECT_NE(refused.output.find(G(save_failed("数据文件: Permission denied"))), std::string::npos);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.data, block(scope));
    EXPECT_FALSE(file_in(folder, journal_name()));

    ASSERT_EQ(run_in(folder, "2\n202 g h i j k l\n0\n0\n").status, 0);  // the owner, root
    const std::string owners = block(scope) + block({"202", "g", "h", "i", "j", "k", "l", "-", "-", "-"});
    ASSERT_EQ(folder.data(), owners);
    session_result later = run_in(folder, "0\n", member);
    EXPECT_EQ(later.status, 0);
    EXPECT_EQ(later.data, owners);
    struct stat status {};
    ASSERT_EQ(stat(folder.data_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
}

// The register on a file system mounted read-only for one user: each change is refused with the
// system's reason and never reaches the journal, so nothing of it is applied later over what
// another user committed meanwhile, and the register reads as ever.
TEST(Journal, ACommitRefusedByAReadOnlyFileSystemIsNeverAppliedLater)
{
    if (!running_as_root())
        GTEST_SKIP() << "a mount namespace needs root";
    work_folder folder;
    folder.put_data(block(scope));
    ASSERT_EQ(run_in(folder, "2\n202 g h i j k l\n0\n0\n").status, 0);  // the register has a journal
    const std::string before = block(scope) + block({"202", "g", "h", "i", "j", "k", "l", "-", "-", "-"});
    session_options read_only;
    read_only.folder_read_only = true;
    session_result refused = run_in(folder, add_one + "0\n", read_only);
    if (refused.status == 125)
        GTEST_SKIP() << "this machine refuses a private mount namespace";
    EXPECT_NE(refused.output.find(G(save_failed("数据文件: Read-only file system"))), std::string::npos);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.data, before);

    ASSERT_EQ(run_in(folder, "2\n203 m n o p q r\n0\n0\n").status, 0);  // another user's commit
    const std::string after = before + block({"203", "m", "n", "o", "p", "q", "r", "-", "-", "-"});
    for (bool mounted_read_only : {true, false}) {
        session_options options;
        options.folder_read_only = mounted_read_only;
        session_result later = run_in(folder, "0\n", options);
        EXPECT_EQ(later.output, G(menu + bye)) << mounted_read_only;
        EXPECT_EQ(later.status, 0);
        EXPECT_EQ(later.data, after);
    }
    EXPECT_EQ(transactions_in(folder),
              (std::vector<seen_transaction>{{journal_op::add, {"2+"}}, {journal_op::add, {"3+"}}}));
}

}  // namespace
