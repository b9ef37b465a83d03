// Committing on POSIX: a failed write is reported and the old file kept; a commit never changes
// who may read or write the register (owner, group, mode, ACL and extended attributes, hard
// links), since it writes the file in place, and works where the file could not be replaced at
// all (a bind mount, a folder that takes no new file, where the journal goes to the state folder).
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/journal.h"
#include "support/session.h"
#include "stores/data_file/state_folder_names.h"
#include "system/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <csignal>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace devices;
using namespace text;

namespace {

// The names in the folder other than the data file, its journal and the session's own files.
std::set<std::string> stray_files(const work_folder& folder)
{
    std::set<std::string> names = names_in(folder);
    for (const std::string& expected : {std::string(".input"), std::string(data_file_name), journal_name()})
        names.erase(expected);
    return names;
}

TEST(Save, AFailedWriteKeepsTheOldFileAndGoesBackToTheMenu)
{
    work_folder folder;
    std::string stored = block(scope) + block(scope);
    folder.put_data(stored);
    session_options small_files;
    small_files.file_size_limit = 150;  // room for one record, not for three
    session_result result = run_in(folder, add_one + "0\n", small_files);
    // The device's commit fails in place of its notice; choice 0 fails again and comes back to the
    // menu; the end of input then fails once more.
    // The journal, written first, is what the limit stops.
    const std::string too_large = save_failed("日志文件: File too large");
    const std::string failed_entry = add_hint + number_prompt + entry_prompts + too_large;
    EXPECT_EQ(result.output, G(menu + failed_entry + entry_ended + menu + too_large + menu + too_large));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.data, stored);
    EXPECT_EQ(stray_files(folder), std::set<std::string>{});
}

TEST(Save, ChoosingZeroAgainOnceThereIsRoomSavesWhatIsInMemory)
{
    work_folder folder;
    folder.put_data(block(scope));
    session_options small_files;
    small_files.file_size_limit = 150;
    live_session live = start_live(folder, small_files);
    live.type(add_one + "0\n");
    ASSERT_TRUE(live.wait_for(G(save_failed("日志文件: File too large") + menu)));
    EXPECT_EQ(folder.data(), block(scope));

    // Room is made (the limit lifted), and the user chooses 0 again.
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(live.pid, RLIMIT_FSIZE, &unlimited, nullptr), 0);
    live.type("0\n");
    ASSERT_TRUE(live.wait_for(G(bye)));
    EXPECT_EQ(live.finish(), 0);
    EXPECT_EQ(folder.data(), block(scope) + added_block);
}

// A pass whose commit failed is kept for the next commit; when another program has changed its
// device meanwhile (here by putting a new file in the data file's place), that commit refuses it
// and says so before the farewell, rather than leaving as if it were saved.
TEST(Save, AKeptPassOverADeviceAnotherProgramChangedIsRefusedAndSaidAtLeaving)
{
    work_folder folder;
    folder.put_data(block(scope));
    ASSERT_EQ(run_in(folder, G("3\n101\n1\n101 a b c d e 1\n0\n0\n")).status, 0);  // a journal of some size
    session_options small_files;
    small_files.file_size_limit = static_cast<long>(file_in(folder, journal_name())->size()) + 10;
    live_session live = start_live(folder, small_files);
    live.type(G("3\n101\n1\n101 k n 1 2 否 -\n"));
    ASSERT_TRUE(live.wait_for(G(save_failed("日志文件: File too large") + modify_question)));
    live.type("0\n");
    ASSERT_TRUE(live.wait_for(G(menu)));
    const std::string theirs = block({"101", "示波器", "他们的", "3000", "2020-01", "否", "-", "-", "-", "-"});
    replace_by_rename(folder, theirs);
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(live.pid, RLIMIT_FSIZE, &unlimited, nullptr), 0);
    live.type("0\n");
    EXPECT_EQ(live.finish(), 0);
    EXPECT_NE(live.seen.find(G("\n\t\t>>>>>>>>>>提示:该设备已被其他程序修改,本次修改未保存!<<<<<<<<<<\n" + bye)),
              std::string::npos)
        << live.seen;
    EXPECT_EQ(folder.data(), theirs);
}

TEST(Save, KeepsThePermissionBitsOfTheDataFile)
{
    work_folder folder;
    folder.put_data(block(scope));
    chmod(folder.data_path().c_str(), 0640);
    run_in(folder, add_one + "0\n");
    struct stat after {};
    ASSERT_EQ(stat(folder.data_path().c_str(), &after), 0);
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
    ASSERT_EQ(lstat(folder.data_path().c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(elsewhere.data(), block(scope) + added_block);
}

// Two members of one lab group and the group itself, for the cases that run as other users.
constexpr int owner_a = 10001;
constexpr int member_b = 10002;
constexpr int lab_group = 10010;

session_options as_member_b()
{
    session_options options;
    options.uid = member_b;
    options.gid = member_b;
    options.groups = {lab_group};
    return options;
}

// An access list for the file at path that lets one more user read and write it, in the form the
// kernel keeps it as an extended attribute.
bool give_acl(const std::string& path, std::uint32_t user)
{
    struct entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    const std::uint32_t none = 0xFFFFFFFF;
    struct {
        std::uint32_t version = 2;
        entry entries[5];
    } acl{2, {{0x01, 6, none}, {0x02, 6, user}, {0x04, 6, none}, {0x10, 6, none}, {0x20, 0, none}}};
    return setxattr(path.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) == 0;
}

std::string attribute(const std::string& path, const char* name)
{
    char value[256];
    ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "" : std::string(value, static_cast<std::size_t>(size));
}

TEST(Save, AGroupRegisterSavedByAnotherMemberKeepsItsOwnerGroupModeAndAttributes)
{
    if (!running_as_root())
        GTEST_SKIP() << "running as other users needs root";
    work_folder folder;
    folder.put_data(block(scope));
    ASSERT_EQ(chown(folder.path.c_str(), owner_a, lab_group), 0);
    ASSERT_EQ(chmod(folder.path.c_str(), 0770), 0);
    ASSERT_EQ(chown(folder.data_path().c_str(), owner_a, lab_group), 0);
    ASSERT_EQ(chmod(folder.data_path().c_str(), 0660), 0);
    ASSERT_EQ(setxattr(folder.data_path().c_str(), "user.inventory", "2026", 4, 0), 0);
    bool acl = give_acl(folder.data_path(), 10003);
    struct stat before {};
    ASSERT_EQ(stat(folder.data_path().c_str(), &before), 0);

    session_result result = run_in(folder, add_one + "0\n", as_member_b());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.data, block(scope) + added_block);
    struct stat after {};
    ASSERT_EQ(stat(folder.data_path().c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, static_cast<uid_t>(owner_a));
    EXPECT_EQ(after.st_gid, static_cast<gid_t>(lab_group));
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(attribute(folder.data_path(), "user.inventory"), "2026");
    if (acl) {
        EXPECT_NE(attribute(folder.data_path(), "system.posix_acl_access"), "");
    }
    EXPECT_EQ(after.st_ino, before.st_ino);
    // The journal, made by member B, is the lab group's as the register is.
    struct stat journal {};
    ASSERT_EQ(stat((folder.path + "/" + journal_name()).c_str(), &journal), 0);
    EXPECT_EQ(journal.st_gid, static_cast<gid_t>(lab_group));
    EXPECT_EQ(journal.st_mode & 07777, 0660u);
    EXPECT_EQ(stray_files(folder), std::set<std::string>{});
}

TEST(Save, ARegisterWithTwoNamesKeepsBoth)
{
    work_folder folder;
    work_folder elsewhere;
    folder.put_data(block(scope));
    std::string other_name = elsewhere.path + "/register.dat";
    ASSERT_EQ(link(folder.data_path().c_str(), other_name.c_str()), 0);
    session_result result = run_in(folder, add_one + "0\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.data, block(scope) + added_block);
    struct stat one {};
    struct stat other {};
    ASSERT_EQ(stat(folder.data_path().c_str(), &one), 0);
    ASSERT_EQ(stat(other_name.c_str(), &other), 0);
    EXPECT_EQ(one.st_ino, other.st_ino);
    EXPECT_EQ(one.st_nlink, 2u);
    EXPECT_EQ(stray_files(folder), std::set<std::string>{});
}

// A register with a second name is written in place, as every register is. Killed at any moment
// of a commit, it is the old or the new register once the next start has completed what the
// journal holds, and nothing else is left behind.
TEST(Save, AKillAtAnyMomentOfAnInPlaceSaveLeavesTheOldOrTheNewRegisterOnceStartedAgain)
{
    std::string old_register;
    for (int i = 0; i < 200000; ++i)
        old_register += block({std::to_string(i), "示波器", "示波器", "3000", "2020", "否", "-", "-", "-", "-"});
    const std::string new_register = old_register + added_block;
    auto with_second_name = [&](work_folder& folder, work_folder& elsewhere) {
        folder.put_data(old_register);
        std::string other_name = elsewhere.path + "/register.dat";
        return link(folder.data_path().c_str(), other_name.c_str()) == 0;
    };

    work_folder timing;
    work_folder timing_elsewhere;
    ASSERT_TRUE(with_second_name(timing, timing_elsewhere));
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_in(timing, add_one + "0\n").status, 0);
    auto whole_run = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(timing.data(), new_register);

    const int kills = 24;
    int completed_count = 0;
    for (int k = 0; k < kills; ++k) {
        work_folder folder;
        work_folder elsewhere;
        ASSERT_TRUE(with_second_name(folder, elsewhere));
        live_session live = start_live(folder);
        live.type(add_one + "0\n");
        std::this_thread::sleep_for(whole_run * (k + 1) / kills);
        kill(live.pid, SIGKILL);
        live.finish();
        session_result again = run_in(folder, "0\n");
        ASSERT_EQ(again.status, 0) << "kill " << k;
        completed_count += again.output.rfind(G(completed), 0) == 0;
        std::optional<std::string> after = folder.data();
        ASSERT_TRUE(after);
        ASSERT_TRUE(*after == old_register || *after == new_register)
            << "kill " << k << ": " << after->size() << " bytes";
        EXPECT_EQ(stray_files(folder), std::set<std::string>{}) << "kill " << k;
        struct stat one {};
        ASSERT_EQ(stat(folder.data_path().c_str(), &one), 0);
        EXPECT_EQ(one.st_nlink, 2u) << "kill " << k;
    }
    std::printf("kills: %d left a commit that the next start completed from the journal\n", completed_count);
}

TEST(Save, ABindMountedRegisterIsWrittenInPlace)
{
    if (!running_as_root())
        GTEST_SKIP() << "a mount namespace needs root";
    work_folder folder;
    work_folder elsewhere;
    folder.put_data(std::string());  // where the register is mounted
    std::string real = elsewhere.path + "/register.dat";
    std::ofstream(real, std::ios::binary) << block(scope);
    session_options mounted;
    mounted.bind_mounted_over_data_file = real;
    session_result result = run_in(folder, add_one + "0\n", mounted);
    if (result.status == 125)
        GTEST_SKIP() << "this machine refuses a private mount namespace";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.find(G("数据保存失败")), std::string::npos);
    std::ifstream in(real, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              block(scope) + added_block);
    EXPECT_EQ(stray_files(folder), std::set<std::string>{});
}

TEST(Save, AWritableRegisterInAFolderThatTakesNoNewFileIsWrittenInPlace)
{
    if (!running_as_root())
        GTEST_SKIP() << "a folder closed to a user needs root to make";
    work_folder folder;
    work_folder state;
    folder.put_data(block(scope));
    ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);  // root's: member B may not add a name
    ASSERT_EQ(chown(folder.data_path().c_str(), member_b, member_b), 0);
    ASSERT_EQ(chown(state.path.c_str(), member_b, member_b), 0);
    session_options options = as_member_b();
    options.environment = {"XDG_STATE_HOME=" + state.path};
    session_result result = run_in(folder, add_one + "0\n", options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.data, block(scope) + added_block);
    // The journal lives in the state folder, under the name that stands for this register.
    std::string journal = state.path + "/labequip/" + state_folder_name(folder.data_path()) + journal_suffix;
    EXPECT_TRUE(std::ifstream(journal).good()) << journal;
    EXPECT_EQ(stray_files(folder), std::set<std::string>{});
    // A second run finds it there and keeps its history.
    ASSERT_EQ(run_in(folder, "2\n202 a b c d e f\n0\n0\n", options).status, 0);
    std::ifstream in(journal, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("201"), std::string::npos);
    EXPECT_NE(bytes.find("202"), std::string::npos);
}

TEST(Save, AMarkedLeftoverOfAnotherUserIsKept)
{
    if (!running_as_root())
        GTEST_SKIP() << "a file of another user needs root to make";
    work_folder folder;
    folder.put_data(block(scope));
    std::string theirs = folder.data_path() + ".labequip-new-x1y2z3";
    std::ofstream(theirs) << "another user's save under way";
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EQ(run_in(folder, "0\n").status, 0);
    EXPECT_TRUE(std::ifstream(theirs).good());
}

}  // namespace
