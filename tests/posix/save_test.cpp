// Saving on POSIX: a failed write is reported and the old file kept, the permission bits and a
// symbolic link survive.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/session.h"
#include "system/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace devices;
using namespace text;

namespace {

// The names in the folder other than the data file and the session's own files.
int stray_files(const work_folder& folder)
{
    std::string command = "ls -A '" + folder.path + "' | grep -v -e '^\\.input$' | grep -v -x '" +
                          std::string(data_file_name) + "' | wc -l";
    FILE* pipe = popen(command.c_str(), "r");
    int count = -1;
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
    small_files.file_size_limit = 150;  // room for one record, not for three
    session_result result = run_in(folder, add_one + "0\n", small_files);
    // Choice 0 fails and comes back to the menu; the end of input then fails once more.
    EXPECT_EQ(result.output, G(menu + one_entry + entry_ended + menu + save_failed("File too large") + menu +
                               save_failed("File too large")));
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
    ASSERT_TRUE(live.wait_for(G(save_failed("File too large") + menu)));
    EXPECT_EQ(folder.data(), block(scope));

    // Room is made (the limit lifted), and the user chooses 0 again.
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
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

} // namespace
