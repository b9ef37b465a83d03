// A data file that cannot be loaded stops the program before the menu and is left alone: a
// register is a regular file, reached through links of this user or root only.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/session.h"
#include "system/platform.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace devices;
using namespace text;

namespace {

TEST(Load, ADataFileThatIsADirectoryStopsTheProgram)
{
    // The directory takes the register's own name. The comparison below is of the whole output, so
    // a menu shown before or after the refusal would fail it too.
    work_folder folder;
    ASSERT_EQ(mkdir(folder.data_path().c_str(), 0755), 0);
    session_result result = run_in(folder, "0\n");
    EXPECT_EQ(result.output, G(unreadable("是一个文件夹")));
    EXPECT_EQ(result.status, 1);
    struct stat after {};
    ASSERT_EQ(stat(folder.data_path().c_str(), &after), 0);
    EXPECT_TRUE(S_ISDIR(after.st_mode));
}

TEST(Load, ADataFileThatCannotBeOpenedIsLeftAlone)
{
    work_folder folder;
    // The target is a bare name, resolved in the link's own folder, so following it comes back to
    // the link until the system gives up with ELOOP, whose message is expected below.
    ASSERT_EQ(symlink(data_file_name, folder.data_path().c_str()), 0);  // a link to itself
    session_result result = run_in(folder, "0\n");
    EXPECT_EQ(result.output, G(unreadable("Too many levels of symbolic links")));
    EXPECT_EQ(result.status, 1);
}

TEST(Load, ExhaustedMemoryWhileLoadingStopsWithoutTouchingTheFile)
{
    if (sanitized_build())
        GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
    // 400000 * 105 is 42,000,000 bytes, while the limit of 40 << 20 is 41,943,040, so the file
    // alone exceeds the address space, whether it is mapped or read.
    std::string stored = random_bytes(400000 * 105, 3);  // 42 MB, some 50 MB of records
    session_options tight;
    tight.address_space_limit = 40ull << 20;
    work_folder folder;
    folder.put_data(stored);
    session_result result = run_in(folder, "0\n", tight);
    EXPECT_EQ(result.output, G("\t\t>>>>>>>>>>提示:内存不足,程序已退出!<<<<<<<<<<\n"));
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.data, stored);
}

TEST(Load, AFifoIsRefusedWithoutWaitingForAWriter)
{
    work_folder folder;
    ASSERT_EQ(mkfifo(folder.data_path().c_str(), 0644), 0);
    // Opening a FIFO for reading normally blocks until a writer comes. A live session with limits
    // of 5 seconds turns such a wait into a failed expectation.
    live_session live = start_live(folder);
    EXPECT_TRUE(live.wait_for(G(unreadable("不是普通文件")), 5000)) << live.seen;
    int status = live.wait_for_exit_unread(5000);
    // A negative status means no exit within the time; the kill keeps finish() from waiting on a
    // blocked program.
    if (status < 0)
        kill(live.pid, SIGKILL);
    EXPECT_EQ(status, 1);
    live.finish();
    struct stat after {};
    ASSERT_EQ(lstat(folder.data_path().c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
}

TEST(Load, ALinkToADeviceIsRefusedAndTheDeviceKept)
{
    work_folder folder;
    // A device node of the test's own, made in its folder: the same device as the null one.
    std::string node_path = folder.path + "/device";
    if (mknod(node_path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "this machine refuses to make a device node";
    ASSERT_EQ(symlink(node_path.c_str(), folder.data_path().c_str()), 0);
    // The typed device gives a program that wrongly accepted the link something to write, so the
    // check of the node below means something.
    session_result result = run_in(folder, add_one + "0\n");
    EXPECT_EQ(result.output, G(unreadable("不是普通文件")));
    EXPECT_EQ(result.status, 1);
    struct stat after {};
    ASSERT_EQ(lstat(node_path.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
}

TEST(Load, ALinkOfAnotherUserIsNotFollowed)
{
    if (!running_as_root())
        GTEST_SKIP() << "a link of another user needs root to make";
    work_folder folder;
    work_folder elsewhere;
    elsewhere.put_data(block(scope));
    ASSERT_EQ(symlink(elsewhere.data_path().c_str(), folder.data_path().c_str()), 0);
    // lchown changes the link itself and leaves its target with the test's user, so the link's
    // owner is the only ground for refusal.
    ASSERT_EQ(lchown(folder.data_path().c_str(), 65534, 65534), 0);
    session_result result = run_in(folder, add_one + "0\n");
    EXPECT_EQ(result.output, G(unreadable("是另一个用户的符号链接")));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(elsewhere.data(), block(scope));
}

TEST(Load, ALinkThatPointsNowhereHasItsTargetCreated)
{
    work_folder folder;
    work_folder elsewhere;
    // Nothing was put in the second folder, so the link dangles until the program creates the file
    // there.
    ASSERT_EQ(symlink(elsewhere.data_path().c_str(), folder.data_path().c_str()), 0);
    session_result result = run_in(folder, add_one + "0\n");
    // Only the start is compared, since the menu and the dialogue of the added device follow the
    // notice.
    EXPECT_EQ(result.output.substr(0, G(no_data_file).size()), G(no_data_file));
    EXPECT_EQ(result.status, 0);
    struct stat link {};
    // lstat looks at the link without following it: a save that put a regular file in its place
    // would show here.
    ASSERT_EQ(lstat(folder.data_path().c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(elsewhere.data(), added_block);
}

}  // namespace
