// A stocktake's lines as a UTF-8 console gives them: a Chinese number converted to the register's
// GBK, and what GBK lacks or is no UTF-8 refused, with the answers in UTF-8.
#include "support/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StocktakeConsole, TakesUtf8NumbersAndRefusesWhatTheRegisterCannotHold)
{
    work_folder folder;
    folder.put_data(block({"一二", "k", "名称", "", "", "否", "", "", "", ""}));
    session_options options;
    options.locale = "C.UTF-8";
    options.arguments = {"stocktake"};
    session_result run = run_in(folder, "一二\n😀\n\xE4\xB8\n", options);
    EXPECT_EQ(run.status, 0) << run.errors;
    std::vector<std::string> lines = lines_of(run.output);
    ASSERT_GE(lines.size(), 3u) << run.output;
    EXPECT_EQ(lines[0], "已清点: 一二 名称(k) 1/1");
    EXPECT_EQ(lines[1].rfind("无法识别的输入", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(": 不是有效的 UTF-8 文本,或含有 GBK 没有的字符,已忽略"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(": 不是有效的 UTF-8 文本,或含有 GBK 没有的字符,已忽略"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "清点结束: 已清点 1/1 台设备");
}

}  // namespace
