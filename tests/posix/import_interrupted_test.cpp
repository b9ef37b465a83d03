// An import that is stopped while it commits leaves the register it found, or, once the next start
// has settled its transaction, the register it made; one stopped by a signal says which.
#include "app/command_line.h"
#include "support/fixtures.h"
#include "support/journal.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace devices;

namespace {

std::string many_devices(int count, const std::string& kind)
{
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += block({std::to_string(i), kind, "示波器", "3000", "2020", "否", "-", "-", "-", "-"});
    return bytes;
}

// The CSV that export writes for many_devices(count, kind).
std::string many_rows(int count, const std::string& kind)
{
    std::string csv =
        "设备编号,设备种类,设备名称,设备价格,设备购入日期,是否报废,报废日期,是否损坏,破损耗费,处理方式\r\n";
    for (int i = 0; i < count; ++i)
        csv += std::to_string(i) + "," + kind + ",示波器,3000,2020,否,-,-,-,-\r\n";
    return csv;
}

TEST(ImportInterrupted, AnImportWhoseSaveIsCutShortLeavesTheOldRegister)
{
    const std::string old_register = many_devices(1000, "万用表");
    work_folder folder;
    folder.put_data(old_register);
    put_file(folder, "new.csv", many_rows(20000, "示波器"));
    session_options options;
    options.arguments = {"import", "--replace", "new.csv"};
    options.file_size_limit = 100000;  // the new register's copy stops partway
    session_result result = run_in(folder, "", options);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find(G("无法保存登记册")), std::string::npos) << result.errors;
    EXPECT_EQ(result.data, old_register);
}

TEST(ImportInterrupted, AKillAtAnyMomentLeavesTheOldOrTheNewRegisterWhole)
{
    const std::string old_register = many_devices(1000, "万用表");
    const std::string new_register = many_devices(100000, "示波器");
    const std::string csv = many_rows(100000, "示波器");

    work_folder timing;
    put_file(timing, "new.csv", csv);
    session_options options;
    options.arguments = {"import", "--replace", "new.csv"};
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_in(timing, "", options).status, 0);
    auto whole_run = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(timing.data(), new_register);

    const int kills = 12;
    for (int k = 0; k < kills; ++k) {
        work_folder folder;
        folder.put_data(old_register);
        put_file(folder, "new.csv", csv);
        live_session live = start_live(folder, options);
        std::this_thread::sleep_for(whole_run * (k + 1) / kills);
        kill(live.pid, SIGKILL);
        live.finish();
        // The next start settles what the journal holds of the import.
        ASSERT_EQ(run_in(folder, "0\n").status, 0) << "kill " << k;
        std::optional<std::string> after = folder.data();
        ASSERT_TRUE(after);
        ASSERT_TRUE(*after == old_register || *after == new_register)
            << "kill " << k << ": " << after->size() << " bytes";
    }
}

// ----- A signal that ends the run, and what the import says of it --------------------------------

const std::string stopped_unchanged = "labequip: 导入因收到结束信号而停止,登记册不变\n";
const std::string stopped_in_journal = "labequip: 导入因收到结束信号而停止;导入已完整写入日志,下次启动时会完成它\n";

// How an import run in a child of this process ended (128 plus the signal that ended it), and
// what it wrote on standard error.
struct child_import {
    int status = -1;
    std::string errors;
};

// Runs `labequip import` with arguments in folder, in a child of this process with a UTF-8
// console, standard input from input, after prepare has set the child up; while it runs,
// meanwhile is given its process id.
child_import import_in_child(const work_folder& folder, const std::vector<std::string>& arguments, int input,
                             const std::function<void()>& prepare, const std::function<void(pid_t)>& meanwhile)
{
    const std::string errors_path = folder.path + "/errors.txt";
    pid_t pid = fork();
    if (pid == 0) {
        int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int nothing = open("/dev/null", O_WRONLY);
        if (errors < 0 || nothing < 0 || chdir(folder.path.c_str()) != 0)
            _exit(99);
        dup2(input, 0);
        dup2(nothing, 1);
        dup2(errors, 2);
        setenv("LC_ALL", "C.UTF-8", 1);
        prepare();
        std::vector<std::string> line = {"import"};
        line.insert(line.end(), arguments.begin(), arguments.end());
        _exit(run_command_line(line));
    }
    meanwhile(pid);
    int raw = 0;
    waitpid(pid, &raw, 0);
    child_import run;
    run.status = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
    run.errors = file_in(folder, "errors.txt").value_or("");
    return run;
}

// Whether the process catches the signal: its handler is in place.
bool catches(pid_t pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    return false;
}

// A register of two devices with a journal, their numbers none that many_rows gives; and how many
// import transactions that journal holds.
void put_old_register(const work_folder& folder)
{
    folder.put_data(block({"X1", "万用表", "万用表", "150", "2021", "否", "-", "-", "-", "-"}));
    ASSERT_EQ(run_in(folder, "2\nX2 a b c d e f\n0\n0\n").status, 0);
}

int imports_in_journal(const work_folder& folder)
{
    int imports = 0;
    std::optional<journal_contents> journal = journal_of(folder);
    for (const journal_transaction& t : journal ? journal->transactions : std::vector<journal_transaction>{})
        imports += t.op == change_op::import || t.op == change_op::replace;
    return imports;
}

class ImportSignal : public ::testing::TestWithParam<int> {};

// A signal while the file is still read, the import in no file yet.
TEST_P(ImportSignal, WhileTheFileIsReadSaysTheRegisterIsUnchanged)
{
    work_folder folder;
    put_old_register(folder);
    std::optional<std::string> old_data = folder.data();
    std::optional<std::string> old_journal = file_in(folder, journal_name());
    for (bool replacing : {false, true}) {
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        std::string half = many_rows(100, "示波器");
        ASSERT_EQ(write(input[1], half.data(), half.size()), static_cast<ssize_t>(half.size()));
        std::vector<std::string> arguments =
            replacing ? std::vector<std::string>{"--replace", "-"} : std::vector<std::string>{"-"};
        child_import run = import_in_child(
            folder, arguments, input[0], [] {},
            [&](pid_t pid) {
                for (int i = 0; i < 500 && !catches(pid, GetParam()); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                kill(pid, GetParam());
            });
        close(input[0]);
        close(input[1]);
        EXPECT_EQ(run.status, 128 + GetParam()) << replacing;
        EXPECT_EQ(run.errors, stopped_unchanged) << replacing;
        EXPECT_EQ(folder.data(), old_data) << replacing;
        EXPECT_EQ(file_in(folder, journal_name()), old_journal) << replacing;
    }
}

INSTANTIATE_TEST_SUITE_P(HangupTerminationAndCtrlC, ImportSignal, ::testing::Values(SIGHUP, SIGTERM, SIGINT));

// Where in the commit the signal comes: at the n-th call of a kind, on the journal or the data file.
struct signal_point {
    const char* name;
    bool on_journal;
    bool sync;  // else a write
    int nth;
    const std::string* says;  // what the import says, or none: it reports the import done
};

void PrintTo(const signal_point& p, std::ostream* out)
{
    *out << p.name;
}

const signal_point signal_points[] = {
    // The journal's records are written a piece at a time while the rows are gathered.
    {"WhileTheRecordsAreGathered", true, false, 1, &stopped_unchanged},
    // The sync that makes the transaction the journal's for good: its commit point.
    {"AtTheCommitPoint", true, true, 1, &stopped_in_journal},
    {"WhileTheDataFileIsWritten", false, false, 1, nullptr},
    {"AtTheDataFilesSync", false, true, 1, nullptr},
};

// The signal raised in this process just before the call of the point's kind.
struct raised_at {
    signal_point point;
    std::uint64_t journal_inode = 0;
    int seen = 0;
};
raised_at raising;

bool on_the_journal(storage_file file)
{
    file_identity id;
    std::string reason;
    return platform_file_calls().identity(file, id, reason) && id.inode == raising.journal_inode;
}

void raise_at(storage_file file, bool sync)
{
    if (sync == raising.point.sync && on_the_journal(file) == raising.point.on_journal &&
        ++raising.seen == raising.point.nth)
        raise(SIGTERM);
}

bool raising_write(storage_file file, const char* bytes, std::size_t size, std::uint64_t offset, std::string& reason)
{
    raise_at(file, false);
    return platform_file_calls().write_at(file, bytes, size, offset, reason);
}

bool raising_sync(storage_file file, std::string& reason)
{
    raise_at(file, true);
    return platform_file_calls().sync(file, reason);
}

class ImportSignalInTheCommit : public ::testing::TestWithParam<std::tuple<signal_point, bool>> {};

// What the import says is what the next start finds: the register it found, or the import's.
TEST_P(ImportSignalInTheCommit, SaysWhatTheNextStartFinds)
{
    const signal_point& point = std::get<0>(GetParam());
    bool replacing = std::get<1>(GetParam());
    work_folder folder;
    put_old_register(folder);
    std::optional<std::string> old_data = folder.data();
    // Enough rows that the journal's records take several pieces.
    const int rows = 10000;
    put_file(folder, "new.csv", many_rows(rows, "示波器"));
    std::string new_data = many_devices(rows, "示波器");
    if (!replacing)
        new_data = *old_data + new_data;
    struct stat journal {};
    ASSERT_EQ(stat((folder.path + "/" + journal_name()).c_str(), &journal), 0);

    std::vector<std::string> arguments = {"new.csv"};
    if (replacing)
        arguments.insert(arguments.begin(), "--replace");
    child_import run = import_in_child(
        folder, arguments, 0,
        [&] {
            raising = raised_at{point, journal.st_ino, 0};
            files.write_at = raising_write;
            files.sync = raising_sync;
        },
        [](pid_t) {});
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_EQ(run.errors, point.says ? *point.says : "");
    // Compared as truths: a register of 10,000 devices is no message to print.
    if (point.says == &stopped_unchanged) {
        EXPECT_TRUE(folder.data() == old_data);
        EXPECT_EQ(imports_in_journal(folder), 0);
    }
    if (point.says == &stopped_in_journal) {
        EXPECT_TRUE(folder.data() == old_data);  // the data file not yet written
        EXPECT_EQ(imports_in_journal(folder), 1);
    }
    if (point.says == nullptr) {
        EXPECT_TRUE(folder.data() == new_data);
    }

    ASSERT_EQ(run_in(folder, "0\n").status, 0);
    EXPECT_TRUE(folder.data() == (point.says == &stopped_unchanged ? *old_data : new_data));
}

INSTANTIATE_TEST_SUITE_P(EachPoint, ImportSignalInTheCommit,
                         ::testing::Combine(::testing::ValuesIn(signal_points), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Replacing" : "Appending");
                         });

}  // namespace
