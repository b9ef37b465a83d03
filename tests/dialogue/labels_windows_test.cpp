// The Windows build has no labels (none of the libraries they are drawn with is built for it):
// the command is a usage error that says so, and writes nothing.
#include "support/session.h"

#include <gtest/gtest.h>

TEST(LabelsOnWindows, AreAUsageErrorThatSaysSo)
{
    if (!testing_windows_build())
        GTEST_SKIP()
            << "not tried: only the Windows build refuses labels (posix/labels_test.cpp tests the Linux build's)";
    work_folder folder;
    folder.put_data(register_of({{"101", "示波器", "示波器", "3000", "2020-01", "否", "-", "-", "-", "-"}}));
    session_result result = run_command(folder, {"labels", "--output", "labels.pdf"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.errors.rfind(G("labequip: 这个版本(Windows)不能生成标签,labels 只能用在 Linux 版本中\n用法:"), 0),
              0u)
        << result.errors;
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(file_in(folder, "labels.pdf").has_value());
}
