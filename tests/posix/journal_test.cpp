// The journal of whole sessions: each reported change one transaction of its kind, on disk before
// its notice; a register the user may not write is never written, and what was refused is never
// applied later over another user's changes.
#include "stores/data_file/journal.h"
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
    change_op op;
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
                [&](const past_record& r) {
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
     {{change_op::add, {"3+"}}, {change_op::add, {"4+"}}}},
    {"ModifyTwoPassesOneUnchanged",
     {{G("3\n101\n1\n555 新名称 k s y t p\n1\n555 新名称 k s y t p\n0\n0\n")}},
     "",
     {{change_op::modify, {"1~"}}}},
    {"DamageOnePass", {{G("5\n101\n1\n是 300 报修\n0\n0\n")}}, "", {{change_op::damage, {"1~"}}}},
    {"ImportTwo", {{"import", "in.csv", ""}}, "num,name\n301,x\n302,y\n", {{change_op::import, {"3+", "4+"}}}},
    {"ReplaceKeepsWhatIsUnchanged",
     {{"import", "--replace", "in.csv", ""}},
     "设备编号,设备种类,设备名称,设备价格,设备购入日期,是否报废,报废日期,是否损坏,破损耗费,处理方式\n"
     "101,示波器,示波器,3000,2020-01,否,-,-,-,-\n",
     {{change_op::replace, {"2-"}}}},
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
              (std::vector<seen_transaction>{{change_op::add, {"2+"}}, {change_op::add, {"3+"}}}));
}

// ----- Files replaced or removed while a dialogue holds the register -----------------------------

const std::string changed_by_another_program =
    "\n\t\t>>>>>>>>>>提示:该设备已被其他程序修改,本次修改未保存!<<<<<<<<<<\n";
const std::string journal_started_again =
    "\n\t\t>>>>>>>>>>提示:日志文件已不在原处,已新建日志,此前的历史不在其中!<<<<<<<<<<\n";

TEST(Journal, ADeviceAddedAfterTheDataFileWasReplacedGoesIntoTheNewFileAndItsLockMoves)
{
    work_folder folder;
    folder.put_data(block(scope));
    live_session live = start_live(folder);
    live.type("2\n201 a b c d e f\n");
    ASSERT_TRUE(live.wait_for(G(added + add_hint + number_prompt)));
    replace_by_rename(folder, folder.data().value_or(""));  // a copy, as `cp` and `mv` make it
    live.type("202 g h i j k l\n");
    ASSERT_TRUE(live.wait_for(G(added + add_hint + number_prompt)));
    // The dialogue holds the new file now: a command is refused.
    session_result meanwhile = run_command(folder, {"export"});
    EXPECT_EQ(meanwhile.status, 1);
    EXPECT_NE(meanwhile.errors.find(G("正在被另一个程序使用")), std::string::npos);
    live.type("0\n0\n");
    EXPECT_EQ(live.finish(), 0);
    const std::string added_second = block({"202", "g", "h", "i", "j", "k", "l", "-", "-", "-"});
    EXPECT_EQ(folder.data(), block(scope) + added_block + added_second);
    EXPECT_EQ(
        transactions_in(folder),
        (std::vector<seen_transaction>{{change_op::add, {"2+"}}, {change_op::outside, {}}, {change_op::add, {"3+"}}}));
}

// The file that replaced the data file was free until the dialogue's next commit took it up: an
// import committed to it meanwhile keeps its transaction, and the dialogue's commit goes after it.
TEST(Journal, AnImportIntoTheFileThatReplacedTheDataFileKeepsItsTransactionWhenTheDialogueCommits)
{
    work_folder folder;
    folder.put_data(block(scope));
    live_session live = start_live(folder);
    live.type("2\n201 a b c d e f\n");
    ASSERT_TRUE(live.wait_for(G(added + add_hint + number_prompt)));
    replace_by_rename(folder, folder.data().value_or(""));
    put_file(folder, "in.csv", "num,kind\nI1,a\n");
    ASSERT_EQ(run_command(folder, {"import", "in.csv"}).status, 0);
    live.type("0\n3\n201\n1\n202 g h i j k l\n0\n0\n");
    EXPECT_EQ(live.finish(), 0);
    EXPECT_EQ(transactions_in(folder), (std::vector<seen_transaction>{{change_op::add, {"2+"}},
                                                                      {change_op::import, {"3+"}},
                                                                      {change_op::outside, {}},
                                                                      {change_op::modify, {"2~"}}}));
    session_result checked = run_command(folder, {"check"});
    EXPECT_EQ(checked.status, 0) << checked.output;
}

// A file that replaced the data file between two operations is what the next one works on: its
// devices are listed and found, and a device added goes after them.
TEST(Journal, TheOperationAfterTheDataFileWasReplacedWorksOnTheNewFile)
{
    work_folder folder;
    folder.put_data(block(scope));
    live_session live = start_live(folder);
    live.type("2\n201 a b c d e f\n");
    ASSERT_TRUE(live.wait_for(G(added + add_hint + number_prompt)));
    const std::string theirs = block(scope) + block(meter);
    replace_by_rename(folder, theirs);
    live.type(G("0\n6\n102\n0\n2\n202 g h i j k l\n0\n0\n"));
    EXPECT_EQ(live.finish(), 0);
    EXPECT_NE(live.seen.find(G("万用表")), std::string::npos);
    EXPECT_EQ(live.seen.find(G(changed_by_another_program)), std::string::npos) << live.seen;
    EXPECT_EQ(folder.data(), theirs + block({"202", "g", "h", "i", "j", "k", "l", "-", "-", "-"}));
    EXPECT_EQ(
        transactions_in(folder),
        (std::vector<seen_transaction>{{change_op::add, {"2+"}}, {change_op::outside, {}}, {change_op::add, {"3+"}}}));
}

// Another program changed the device in the file that replaced the data file: the pass is refused,
// nothing is written, and the dialogue shows the device as that program left it.
TEST(Journal, APassOverADeviceAnotherProgramChangedInAFileThatReplacedTheDataFileIsRefused)
{
    work_folder folder;
    folder.put_data(block(scope) + block(meter));
    live_session live = start_live(folder);
    live.type(G("3\n101\n"));
    ASSERT_TRUE(live.wait_for(G(modify_question)));
    const std::string theirs = block({"101", "示波器", "他们的", "3000", "2020-01", "否", "-", "-", "-", "-"});
    replace_by_rename(folder, theirs + block(meter));
    live.type(G("1\n101 k n 1 2 否 -\n"));
    ASSERT_TRUE(live.wait_for(G(changed_by_another_program + menu)));
    live.type(G("6\n101\n0\n0\n"));
    EXPECT_EQ(live.finish(), 0);
    EXPECT_NE(live.seen.find(G("他们的")), std::string::npos);
    EXPECT_EQ(folder.data(), theirs + block(meter));
}

// A device is added where the file that replaced the data file ends as the add expected; where
// another program added a device there first, the add is refused and the file kept as it is.
TEST(Journal, ADeviceIsAddedToAFileThatReplacedTheDataFileOnlyWhereItEndsAsTheAddFoundIt)
{
    work_folder folder;
    folder.put_data(block(scope));
    live_session live = start_live(folder);
    live.type("2\n201 a b c d e\n");  // the last field not yet typed
    ASSERT_TRUE(live.wait_for(G(add_hint + number_prompt + entry_prompts)));
    replace_by_rename(folder, block(scope) + block(meter));
    live.type("f\n0\n0\n");
    EXPECT_EQ(live.finish(), 0);
    EXPECT_NE(live.seen.find(G(changed_by_another_program + add_hint)), std::string::npos);
    EXPECT_EQ(folder.data(), block(scope) + block(meter));
}

TEST(Journal, AJournalRemovedDuringADialogueIsStartedAgainAndSaidOnce)
{
    work_folder folder;
    folder.put_data(block(scope));
    live_session live = start_live(folder);
    live.type("2\n201 a b c d e f\n");
    ASSERT_TRUE(live.wait_for(G(added + add_hint + number_prompt)));
    ASSERT_EQ(unlink((folder.path + "/" + journal_name()).c_str()), 0);
    live.type("202 g h i j k l\n203 m n o p q r\n0\n0\n");
    EXPECT_EQ(live.finish(), 0);
    const std::string once = G(journal_started_again);
    std::size_t first = live.seen.find(once);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(live.seen.find(once, first + 1), std::string::npos);
    EXPECT_EQ(
        transactions_in(folder),
        (std::vector<seen_transaction>{{change_op::outside, {}}, {change_op::add, {"3+"}}, {change_op::add, {"4+"}}}));
}

// The journal's transaction fits under the size limit, the data file's record does not, nor does
// the undone mark: the commit fails and cannot be put back. The dialogue stops, and the next
// start completes the change as the notice says.
TEST(Journal, ACommitThatCannotBePutBackEndsTheDialogueAndTheNextStartCompletesIt)
{
    work_folder folder;
    folder.put_data(block(scope) + block(meter));
    session_options small_files;
    small_files.file_size_limit = 220;  // the journal's 214 bytes, not the data file's 315
    session_result stopped = run_in(folder, add_one + "0\n", small_files);
    EXPECT_EQ(stopped.output, G(menu + add_hint + number_prompt + entry_prompts +
                                "\n\t\t>>>>>>>>>>提示:数据保存失败(数据文件: File too large),且无法撤销,"
                                "下次启动时将完成本次修改,程序已退出!<<<<<<<<<<\n"));
    EXPECT_EQ(stopped.status, 1);
    session_result next = run_in(folder, "0\n");
    EXPECT_EQ(next.output, G(completed + menu + bye));
    EXPECT_EQ(next.data, block(scope) + block(meter) + added_block);
}

// ----- A commit cut short half applied, then changed from outside -------------------------------

// An import that changed three of four devices, its data-file writes cut short by a crash after the
// first record (its done mark never written), then another program's change to the third record
// and the fourth: a command reads the register as the next start completes it, and that start
// completes the import around the other program's change, names the record it rewrote and records
// its change after the import.
TEST(Journal, AnImportCutShortThenChangedFromOutsideIsCompletedAroundThatChange)
{
    auto device = [](const std::string& number, const std::string& price) {
        return block({number, "示波器", "示波器", price, "2020-01", "否", "-", "-", "-", "-"});
    };
    work_folder folder;
    folder.put_data(device("101", "1000") + device("102", "1000") + device("103", "1000") + device("104", "1000"));
    put_file(folder, "in.csv",
             "设备编号,设备种类,设备名称,设备价格,设备购入日期,是否报废,报废日期,是否损坏,破损耗费,处理方式\n"
             "101,示波器,示波器,2000,2020-01,否,-,-,-,-\n102,示波器,示波器,2000,2020-01,否,-,-,-,-\n"
             "103,示波器,示波器,2000,2020-01,否,-,-,-,-\n104,示波器,示波器,1000,2020-01,否,-,-,-,-\n");
    ASSERT_EQ(run_command(folder, {"import", "--replace", "in.csv"}).status, 0);
    std::string journal = file_in(folder, journal_name()).value_or("");
    constexpr std::size_t done_mark_size = 1 + 8 + 5 * 8 + 8;
    ASSERT_GT(journal.size(), done_mark_size);
    put_file(folder, journal_name(), journal.substr(0, journal.size() - done_mark_size));
    folder.put_data(device("101", "2000") + device("102", "1000") + device("103", "7777") + device("104", "8888"));
    const std::string completed_around =
        device("101", "2000") + device("102", "2000") + device("103", "7777") + device("104", "8888");

    session_result read = run_command(folder, {"export"});
    EXPECT_EQ(read.status, 0);
    EXPECT_NE(read.errors.find(G("上次保存未完成,已按下次启动完成它后的样子读取;数据文件另有其他程序的改动")),
              std::string::npos);
    EXPECT_NE(read.errors.find(G("的第3条记录已被其他程序改写,保留其现有内容")), std::string::npos);
    EXPECT_NE(read.output.find("102,示波器,示波器,2000"), std::string::npos);
    EXPECT_EQ(read.data, device("101", "2000") + device("102", "1000") + device("103", "7777") + device("104", "8888"));

    session_result started = run_in(folder, "0\n");
    EXPECT_EQ(started.output, G("\n\t\t>>>>>>>>>>提示:上次未完成的保存已完成;数据文件另有其他程序的改动!<<<<<<<<<<\n"
                                "\t\t>>>>>>>>>>提示:第3条记录已被其他程序改写,保留其现有内容!<<<<<<<<<<\n" +
                                menu + bye));
    EXPECT_EQ(started.data, completed_around);
    std::vector<seen_transaction> seen = transactions_in(folder);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].op, change_op::replace);
    EXPECT_EQ(seen[1].op, change_op::outside);
    EXPECT_EQ(run_in(folder, "0\n").output, G(menu + bye));  // nothing more to settle or say
}

}  // namespace

// ----- A damaged entry in the middle --------------------------------------------------------

namespace {

// An entry of the journal spoiled in place, as a fault of the disk or an edit leaves it: one byte
// of it flipped, at a place in the entry of size bytes.
struct damage_case {
    const char* name;
    std::size_t entry;  // 1 the first
    std::size_t (*byte)(std::size_t size);
    std::vector<std::string> expected;  // each transaction's op and position, or "damaged"
};

const damage_case damage_cases[] = {
    {"LengthInATransactionsHead",
     3,
     [](std::size_t) -> std::size_t { return 1; },
     {"add 1", "damaged", "add 3", "add 4", "add 5"}},
    {"TransactionsBody", 3, [](std::size_t size) { return size / 2; }, {"add 1", "damaged", "add 3", "add 4", "add 5"}},
    {"TransactionsChecksum",
     3,
     [](std::size_t size) { return size - 1; },
     {"add 1", "damaged", "add 3", "add 4", "add 5"}},
    // Its transaction stays: the next one started from the file as it left it.
    {"MarkOfATransactionDone",
     4,
     [](std::size_t size) { return size / 2; },
     {"add 1", "add 2", "damaged", "add 3", "add 4", "add 5"}},
};

// The transactions of the journal as the reader settled them: each done one's op and first
// position, each damaged entry "damaged"; with where the damaged ones lie.
std::vector<std::string> settled_transactions(const work_folder& folder, std::vector<journal_damage>& damaged)
{
    std::vector<std::string> seen;
    journal_of(folder, [&](storage_file journal, const journal_contents& contents) {
        for (const journal_transaction& t : contents.transactions) {
            if (t.status == transaction_status::damaged) {
                seen.push_back("damaged");
                damaged.push_back(t.damage);
                continue;
            }
            EXPECT_EQ(t.status, transaction_status::done);
            std::string first;
            std::string reason;
            each_journal_record(
                journal, t, [&](const past_record& r) { first = first.empty() ? std::to_string(r.position) : first; },
                reason);
            seen.push_back(std::string(op_word(t.op)) + " " + first);
        }
    });
    return seen;
}

class DamagedJournal : public ::testing::TestWithParam<damage_case> {};

TEST_P(DamagedJournal, KeepsEveryIntactEntryThroughTheNextCommitAndSaysWhereTheDamageLies)
{
    const damage_case& c = GetParam();
    work_folder folder;
    ASSERT_EQ(run_in(folder, G(four_devices_added)).status, 0);
    std::string journal = file_in(folder, journal_name()).value();
    std::vector<std::size_t> offsets = entry_offsets(journal);
    ASSERT_EQ(offsets.size(), 8u);
    std::size_t at = offsets[c.entry - 1];
    std::size_t size = entry_size_at(journal, at);
    journal[at + c.byte(size)] ^= 0x5A;
    put_file(folder, journal_name(), journal);
    const std::string data = folder.data().value();

    // A start says so before the menu, and the register takes a commit as ever.
    session_result added = run_in(folder, G("2\nA5 k n 5 2 否 -\n0\n0\n"));
    EXPECT_EQ(added.status, 0);
    EXPECT_EQ(added.output.rfind(G(damaged_journal_notice + menu), 0), 0u) << added.output;
    EXPECT_EQ(added.data, data + block({"A5", "k", "n", "5", "2", "否", "-", "-", "-", "-"}));
    std::string after = file_in(folder, journal_name()).value();
    EXPECT_EQ(after.substr(0, journal.size()), journal) << "no byte before the commit's is cut or changed";

    std::vector<journal_damage> damaged;
    EXPECT_EQ(settled_transactions(folder, damaged), c.expected);
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0].entry, c.entry);
    EXPECT_EQ(damaged[0].offset, at);
    EXPECT_EQ(damaged[0].size, size);

    // A command says which entry and where, and goes on.
    session_result history = run_command(folder, {"history"});
    EXPECT_EQ(history.status, 0);
    EXPECT_EQ(history.errors, G("labequip: 登记册“" + std::string(data_file_name) + "”的日志中第 " +
                                std::to_string(c.entry) + " 条记录(从第 " + std::to_string(at) + " 字节起,共 " +
                                std::to_string(damaged[0].size) + " 字节)已损坏,已在历史中标出;登记册照常可用\n"));
}

INSTANTIATE_TEST_SUITE_P(FlippedByte, DamagedJournal, ::testing::ValuesIn(damage_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A journal this program did not write is refused in words of the user's language, as every reason.
TEST(DamagedJournal, AFileThatIsNoJournalIsRefusedInChinese)
{
    work_folder folder;
    folder.put_data(block(scope));
    put_file(folder, journal_name(), "某个程序的笔记\n");
    session_result exported = run_command(folder, {"export"});
    EXPECT_EQ(exported.status, 1);
    EXPECT_EQ(exported.errors, G("labequip: 无法读取登记册“" + std::string(data_file_name) + "”(不是本程序的日志)\n"));
    EXPECT_EQ(run_in(folder, "0\n").output, G(unreadable("不是本程序的日志")));
}

// A byte flipped in the journal's first line loses no entry: the register reads and commits as
// ever, every entry kept, and each start and labequip check say where the damage lies.
TEST(DamagedJournal, AFirstLineDamagedKeepsEveryEntryAndIsReported)
{
    work_folder folder;
    ASSERT_EQ(run_in(folder, G(four_devices_added)).status, 0);
    std::string journal = file_in(folder, journal_name()).value();
    journal[3] ^= 0x5A;
    put_file(folder, journal_name(), journal);

    session_result added = run_in(folder, G("2\nA5 k n 5 2 否 -\n0\n0\n"));
    EXPECT_EQ(added.status, 0);
    EXPECT_EQ(added.output.rfind(G(damaged_journal_notice + menu), 0), 0u) << added.output;
    EXPECT_EQ(file_in(folder, journal_name())->substr(0, journal.size()), journal);
    std::vector<journal_damage> damaged;
    EXPECT_EQ(settled_transactions(folder, damaged),
              (std::vector<std::string>{"add 1", "add 2", "add 3", "add 4", "add 5"}));

    session_result history = run_command(folder, {"history"});
    EXPECT_EQ(history.status, 0);
    EXPECT_EQ(history.errors,
              G("labequip: 登记册“" + std::string(data_file_name) + "”的日志的第一行(前 " +
                std::to_string(journal_magic_size) + " 字节)已损坏,其后的记录照常读取;登记册照常可用\n"));
    session_result checked = run_command(folder, {"check"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.output.find(G("问题:日志的第一行")), std::string::npos) << checked.output;
}

// Damage with nothing valid after it is what a crash leaves: the next commit cuts it, as ever.
TEST(DamagedJournal, ATornLastEntryIsCutByTheNextCommit)
{
    work_folder folder;
    ASSERT_EQ(run_in(folder, G(four_devices_added)).status, 0);
    std::string journal = file_in(folder, journal_name()).value();
    std::size_t last = entry_offsets(journal).back();
    put_file(folder, journal_name(), journal.substr(0, journal.size() - 3));
    session_result added = run_in(folder, G("2\nA5 k n 5 2 否 -\n0\n0\n"));
    EXPECT_EQ(added.output.find(G(damaged_journal_notice)), std::string::npos);
    std::vector<journal_damage> damaged;
    std::vector<std::string> seen = settled_transactions(folder, damaged);
    EXPECT_EQ(seen, (std::vector<std::string>{"add 1", "add 2", "add 3", "add 4", "add 5"}));
    EXPECT_EQ(file_in(folder, journal_name())->substr(0, last), journal.substr(0, last));
}

}  // namespace
