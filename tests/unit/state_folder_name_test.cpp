// The names that stand for registers among the journals in the user's state folder: one folder
// holds the journals of every register whose own folder takes no new file, so two registers must
// never be given one name, and a name must be one file, not a path.
#include "stores/data_file/state_folder_names.h"

#include <gtest/gtest.h>

namespace {

struct path_pair {
    const char* one;
    const char* other;
};

// Pairs of paths that would share a name with "/" written as "%" and "%" as "%25" (the first
// three), or with "%" left as it is (the last).
const path_pair close_paths[] = {
    {"/lab/a%b/设备管理系统.txt", "/lab/a/25b/设备管理系统.txt"},
    {"/lab/%/设备管理系统.txt", "/lab//25/设备管理系统.txt"},
    {"/lab%25/设备管理系统.txt", "/lab/2525/设备管理系统.txt"},
    {"/lab/x%2Fy/设备管理系统.txt", "/lab/x/y/设备管理系统.txt"},
};

TEST(StateFolderName, TwoRegistersNeverShareAName)
{
    for (const path_pair& pair : close_paths) {
        SCOPED_TRACE(std::string(pair.one) + " and " + pair.other);
        EXPECT_NE(state_folder_name(pair.one), state_folder_name(pair.other));
    }
}

TEST(StateFolderName, TheNameIsOneFileAndKeepsTheRestOfThePath)
{
    EXPECT_EQ(state_folder_name("/lab/a%b/设备管理系统.txt"), "%2Flab%2Fa%25b%2F设备管理系统.txt");
}

}  // namespace
