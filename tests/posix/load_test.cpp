// A data file that cannot be loaded stops the program before the menu and is left alone.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/session.h"
#include "system/platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace devices;
using namespace text;

namespace {

TEST(Load, ADataFileThatIsADirectoryStopsTheProgram)
{
    work_folder folder;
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
    ASSERT_EQ(symlink(data_file_name, folder.data_path().c_str()), 0);  // a link to itself
    session_result result = run_in(folder, "0\n");
    EXPECT_EQ(result.output, G(unreadable("Too many levels of symbolic links")));
    EXPECT_EQ(result.status, 1);
}

TEST(Load, ExhaustedMemoryWhileLoadingStopsWithoutTouchingTheFile)
{
    if (sanitized_build())
        GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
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

} // namespace
