// The register is never lost: saving replaces the file in one step, every failure is reported,
// an unreadable file is left alone, signals save, and a second program keeps off.
#include "support/dialogue.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace text;

namespace {

// Drives the real program with typed input and compares its transcript, exit status and stored
// bytes with exact expectations. A work_folder holds one register; run_in plays a whole session in
// it, while start_live keeps a session running so that a test can wait for a prompt, send a signal
// or start a second session. Expected texts are written in UTF-8 and pass through G() before
// comparison. Where a test waits for the menu or a notice, the wait must come before the next
// step, or that step races the program.
const std::vector<std::string> scope = {"101", "示波器", "示波器", "3000", "2020-01", "否", "-", "-", "-", "-"};
// 2 chooses entry, 201 is the number, a to f answer the six further prompts, and 0 at the next
// number prompt returns to the menu. Nothing is saved yet, so callers append another "0\n" to save
// and leave.
const std::string add_one = "2\n201 a b c d e f\n0\n";
// The last three fields are never asked for during entry and are expected as "-".
const std::string added_block = block({"201", "a", "b", "c", "d", "e", "f", "-", "-", "-"});

// The reason is the system's English error text, such as "File too large" for EFBIG.
std::string save_failed(const std::string& reason)
{
    return "\n\t\t>>>>>>>>>>提示:数据保存失败(" + reason + "),请检查后重试!<<<<<<<<<<\n";
}

// Unlike save_failed it has no leading line end, because it is the first thing the session prints.
std::string unreadable(const std::string& reason)
{
    return "\t\t>>>>>>>>>>提示:数据文件无法读取(" + reason + "),程序已退出!<<<<<<<<<<\n";
}

// The names in the folder other than the data file and the session's own files.
int stray_files(const work_folder& folder)
{
    // ls -A includes dot files, so a hidden temporary file is counted too. When grep filters out
    // every name, wc still prints 0.
    std::string command = "ls -A '" + folder.path + "' | grep -v -e '^\\.input$' | grep -v -x '" +
                          std::string(u8"设备管理系统.txt") + "' | wc -l";
    FILE* pipe = popen(command.c_str(), "r");
    int count = -1;
    // Output that is not a number gives -1, which fails a comparison with 0 instead of passing as
    // an empty folder.
    if (fscanf(pipe, "%d", &count) != 1)
        count = -1;
    pclose(pipe);
    return count;
}

TEST(Save, AFailedWriteKeepsTheOldFileAndGoesBackToTheMenu)
{
    work_folder folder;
    std::string stored = block(scope) + block(scope);
    folder.put_data(stored);
    session_options small_files;
    // A write past this limit reports EFBIG only if SIGXFSZ is ignored or handled; by default that
    // signal ends the process.
    small_files.file_size_limit = 150;  // room for one record, not for three
    session_result result = run_in(folder, add_one + "0\n", small_files);
    // Choice 0 fails and comes back to the menu; the end of input then fails once more.
    EXPECT_EQ(result.output, G(menu + one_entry + entry_ended + menu + save_failed("File too large") + menu +
                               save_failed("File too large")));
    // The second failure has no menu after it: with the input at its end nobody can retry, so the
    // session ends with status 1.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.data, stored);
    EXPECT_EQ(stray_files(folder), 0);
}

TEST(Save, ChoosingZeroAgainOnceThereIsRoomSavesWhatIsInMemory)
{
    work_folder folder;
    folder.put_data(block(scope));
    session_options small_files;
    small_files.file_size_limit = 150;
    live_session live = start_live(folder, small_files);
    live.type(add_one + "0\n");
    // Seeing the menu after the notice proves that the failed save is over, so the file can be
    // checked and the limit lifted.
    ASSERT_TRUE(live.wait_for(G(save_failed("File too large") + menu)));
    EXPECT_EQ(folder.data(), block(scope));

    // Room is made (the limit lifted), and the user chooses 0 again.
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    // prlimit changes the limit inside the running process. A restart would lose the unsaved
    // record that this test is about.
    ASSERT_EQ(prlimit(live.pid, RLIMIT_FSIZE, &unlimited, nullptr), 0);
    live.type("0\n");
    ASSERT_TRUE(live.wait_for(G(bye)));
    EXPECT_EQ(live.finish(), 0);
    EXPECT_EQ(folder.data(), block(scope) + added_block);
}

TEST(Save, KeepsThePermissionBitsOfTheDataFile)
{
    work_folder folder;
    folder.put_data(block(scope));
    // 0640 differs from the 0600 that mkstemp gives and from the 0644 usual under umask 022, so a
    // new file's default mode would not pass.
    chmod(folder.data_path().c_str(), 0640);
    run_in(folder, add_one + "0\n");
    struct stat after {};
    ASSERT_EQ(stat(folder.data_path().c_str(), &after), 0);
    // st_mode also holds the file type; the mask leaves the permission, setuid, setgid and sticky
    // bits.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

TEST(Save, ReplacesTheTargetOfASymbolicLink)
{
    work_folder folder;
    work_folder elsewhere;
    elsewhere.put_data(block(scope));
    ASSERT_EQ(symlink(elsewhere.data_path().c_str(), folder.data_path().c_str()), 0);
    session_result result = run_in(folder, add_one + "0\n");
    EXPECT_EQ(result.status, 0);
    struct stat link {};
    // lstat looks at the link itself, where stat would follow it. Renaming a new file onto the
    // link's own path would replace the link and leave the target old.
    ASSERT_EQ(lstat(folder.data_path().c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(elsewhere.data(), block(scope) + added_block);
}

TEST(Save, ALeftoverTemporaryFileIsNoHindrance)
{
    work_folder folder;
    folder.put_data(block(scope));
    // The stream is a temporary object, so the file is written and closed before the session
    // starts.
    std::ofstream(folder.data_path() + ".AAAAAA") << "left by a run that was killed";
    session_result result = run_in(folder, add_one + "0\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.data, block(scope) + added_block);
}

TEST(Save, AKillAtAnyMomentLeavesTheOldOrTheNewRegisterWhole)
{
    std::string old_register;
    // The many records make loading and saving long enough for kills to land inside them.
    for (int i = 0; i < 200000; ++i)
        old_register += block({std::to_string(i), "示波器", "示波器", "3000", "2020", "否", "-", "-", "-", "-"});
    std::string new_register = old_register + added_block;

    // How long a whole run takes, so the kills spread over all of it.
    work_folder timing;
    timing.put_data(old_register);
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_in(timing, add_one + "0\n").status, 0);
    auto whole_run = std::chrono::steady_clock::now() - started;

    int kills = 24;
    int saw_old = 0;
    int saw_new = 0;
    for (int k = 0; k < kills; ++k) {
        work_folder folder;
        folder.put_data(old_register);
        live_session live = start_live(folder);
        live.type(add_one + "0\n");
        // The delays are equal steps up to the full run: if that took 240 ms, the kills come after
        // 10, 20 and so on to 240 ms.
        std::this_thread::sleep_for(whole_run * (k + 1) / kills);
        kill(live.pid, SIGKILL);
        live.finish();
        std::optional<std::string> after = folder.data();
        // A missing file fails here, before the optional is dereferenced.
        ASSERT_TRUE(after);
        ASSERT_TRUE(*after == old_register || *after == new_register) << "kill " << k << ": " << after->size() << " bytes";
        (*after == old_register ? saw_old : saw_new)++;
    }
    // The split depends on timing, so it is printed for information and not asserted.
    std::printf("kills: %d found the old register, %d the new\n", saw_old, saw_new);
}

TEST(Load, ADataFileThatIsADirectoryStopsTheProgram)
{
    work_folder folder;
    // A directory can be opened for reading on POSIX systems, but reading from it fails with
    // EISDIR, so this reaches a different error from the self-link below.
    ASSERT_EQ(mkdir(folder.data_path().c_str(), 0755), 0);
    session_result result = run_in(folder, "0\n");
    EXPECT_EQ(result.output, G(unreadable("Is a directory")));
    EXPECT_EQ(result.status, 1);
    struct stat after {};
    ASSERT_EQ(stat(folder.data_path().c_str(), &after), 0);
    EXPECT_TRUE(S_ISDIR(after.st_mode));
}

TEST(Load, ADataFileThatCannotBeOpenedIsLeftAlone)
{
    work_folder folder;
    // A relative target is resolved from the link's own folder, so opening it fails with ELOOP,
    // even for root, whom permission bits would not stop.
    ASSERT_EQ(symlink(u8"设备管理系统.txt", folder.data_path().c_str()), 0);  // a link to itself
    session_result result = run_in(folder, "0\n");
    EXPECT_EQ(result.output, G(unreadable("Too many levels of symbolic links")));
    EXPECT_EQ(result.status, 1);
}

class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, SavesTheRecordsEnteredAndEndsWithAFailureStatus)
{
    work_folder folder;
    folder.put_data(block(scope));
    live_session live = start_live(folder);
    // 202 and "half" answer the number and the kind, so the name is the next question. Only the
    // finished device 201 may reach the file.
    live.type(add_one + "2\n202 half ");  // the second device is half entered
    ASSERT_TRUE(live.wait_for(G("\n请输入设备名称:")));
    kill(live.pid, GetParam());
    int status = live.wait_for_exit();
    // SIGHUP is 1 and SIGTERM is 15, so the expected statuses are 129 and 143.
    EXPECT_EQ(status, 128 + GetParam());
    EXPECT_EQ(folder.data(), block(scope) + added_block);
}

INSTANTIATE_TEST_SUITE_P(HangupAndTermination, EndingSignal, ::testing::Values(SIGHUP, SIGTERM));

TEST(Lock, ASecondProgramOnTheSameRegisterRefuses)
{
    work_folder folder;
    folder.put_data(block(scope));
    live_session first = start_live(folder);
    ASSERT_TRUE(first.wait_for(G(menu)));

    session_result second = run_in(folder, add_one + "0\n");
    EXPECT_EQ(second.output, G("\t\t>>>>>>>>>>提示:数据文件正在被另一个程序使用,程序已退出!<<<<<<<<<<\n"));
    EXPECT_EQ(second.status, 1);
    // The refused session was given a whole device to add; the unchanged file shows that none of
    // it was stored.
    EXPECT_EQ(folder.data(), block(scope));

    first.type("0\n");
    EXPECT_EQ(first.finish(), 0);
    session_result third = run_in(folder, add_one + "0\n");
    EXPECT_EQ(third.status, 0);
    EXPECT_EQ(third.data, block(scope) + added_block);
}

TEST(Lock, AKilledProgramLeavesNoLockBehind)
{
    work_folder folder;
    live_session first = start_live(folder);
    ASSERT_TRUE(first.wait_for(G(menu)));
    // SIGKILL leaves no chance to clean up, so the lock must vanish with the process and not
    // depend on a file being removed.
    kill(first.pid, SIGKILL);
    first.finish();
    EXPECT_EQ(run_in(folder, "0\n").status, 0);
}

} // namespace
