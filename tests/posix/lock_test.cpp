// One program per register whatever path leads to it, and two registers never block each other:
// the lock is the register file's own.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace devices;
using namespace text;

namespace {

// Compared with the second program's whole output, so the refusal has to come before any menu.
const std::string in_use = "\t\t>>>>>>>>>>提示:数据文件正在被另一个程序使用,程序已退出!<<<<<<<<<<\n";

// Runs a second program in second while a first one has the register of first open. Returns the
// second's result; the first then leaves.
session_result second_beside_first(const work_folder& first_folder, const work_folder& second_folder,
                                   const session_options& options = {})
{
    live_session first = start_live(first_folder, options);
    // The menu shows that the first program has the register open. Without this wait either
    // program could start first, and the result would depend on timing.
    EXPECT_TRUE(first.wait_for(G(menu)));
    // The second runs to its end while the first still sits at its menu. It tries to add a device,
    // so one let in by mistake would also change the data.
    session_result second = run_in(second_folder, add_one + "0\n", options);
    first.type("0\n");
    EXPECT_EQ(first.finish(), 0);
    return second;
}

TEST(Lock, TheSameRegisterThroughAHardLinkRefusesASecondProgram)
{
    work_folder folder;
    work_folder other;
    folder.put_data(block(scope));
    // Both paths are names of one inode and neither is a link that could be resolved to the other,
    // so a lock tied to the path would let the second program in.
    ASSERT_EQ(link(folder.data_path().c_str(), other.data_path().c_str()), 0);
    session_result second = second_beside_first(folder, other);
    EXPECT_EQ(second.output, G(in_use));
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(folder.data(), block(scope));
}

TEST(Lock, TheSameRegisterThroughASymbolicLinkRefusesASecondProgram)
{
    work_folder folder;
    work_folder other;
    folder.put_data(block(scope));
    ASSERT_EQ(symlink(folder.data_path().c_str(), other.data_path().c_str()), 0);
    session_result second = second_beside_first(folder, other);
    EXPECT_EQ(second.output, G(in_use));
    EXPECT_EQ(second.status, 1);
}

TEST(Lock, TwoRegistersLinkedFromOneFolderDoNotBlockEachOther)
{
    work_folder shared;
    work_folder first;
    work_folder second;
    std::string one = shared.path + "/one.dat";
    std::string two = shared.path + "/two.dat";
    // Each temporary stream closes at the end of its statement, so the records are in the file
    // before a program starts.
    std::ofstream(one, std::ios::binary) << block(scope);
    std::ofstream(two, std::ios::binary) << block(scope);
    // Both targets lie in the shared folder; a lock held on that folder, instead of on each file,
    // would refuse the second program.
    ASSERT_EQ(symlink(one.c_str(), first.data_path().c_str()), 0);
    ASSERT_EQ(symlink(two.c_str(), second.data_path().c_str()), 0);
    session_result result = second_beside_first(first, second);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(second.data(), block(scope) + added_block);
}

TEST(Lock, AFolderThatCannotBeReadStillLocksAndSaves)
{
    if (!running_as_root())
        GTEST_SKIP() << "running as another user needs root";
    work_folder folder;
    folder.put_data(block(scope));
    ASSERT_EQ(chown(folder.path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(folder.data_path().c_str(), 65534, 65534), 0);
    // Mode 0300 lets the owner open a file by name but not list the folder. Root would pass these
    // checks, hence the sessions run as uid 65534.
    ASSERT_EQ(chmod(folder.path.c_str(), 0300), 0);  // may be written and entered, not read
    session_options nobody;
    nobody.uid = nobody.gid = 65534;
    session_result second = second_beside_first(folder, folder, nobody);
    EXPECT_EQ(second.output, G(in_use));
    EXPECT_EQ(second.status, 1);
    // The first program has left by now, so the same register can be opened again and the device
    // refused a moment ago is added once.
    session_result saving = run_in(folder, add_one + "0\n", nobody);
    EXPECT_EQ(saving.status, 0);
    EXPECT_EQ(saving.output.find(G("数据保存失败")), std::string::npos);
    chmod(folder.path.c_str(), 0700);
    EXPECT_EQ(folder.data(), block(scope) + added_block);
}

}  // namespace
