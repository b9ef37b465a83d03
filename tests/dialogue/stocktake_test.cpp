// labequip stocktake on the data file, numbers given on a pipe as a scanner types them: each kind
// of line answered, the summary, a stocktake that goes on over runs, --status, and the scans in the
// history while the devices and the register's past stay as they were.
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace devices;

namespace {

// Two devices that share a number, after scope, meter and old_scope (scrapped).
const std::vector<std::string> supply = {"104", "源", "电源", "80", "2022", "否", "-", "-", "-", "-"};
const std::vector<std::string> spare_supply = {"104", "源", "备用电源", "80", "2022", "否", "-", "-", "-", "-"};

std::string stocktake_register()
{
    return block(scope) + block(meter) + block(old_scope) + block(supply) + block(spare_supply);
}

// Whether line (GBK) is the answer to a number scanned already: when and by whom, not recorded again.
bool says_seen_before(const std::string& line, const std::string& number)
{
    std::string start = G("已清点过: " + number + " 已于 ");
    std::string end = G(" 清点,不再记录");
    return line.rfind(start, 0) == 0 && line.size() > start.size() + end.size() &&
           line.compare(line.size() - end.size(), end.size(), end) == 0;
}

TEST(Stocktake, AnswersEachLineAndEndsWithTheSummaryLeavingTheDevicesAsTheyWere)
{
    work_folder folder;
    folder.put_data(stocktake_register());
    // A number twice, one not registered, the scrapped device, the shared number; then lines that
    // cannot be numbers (a control character, too long, no GBK), a line end of a scanner that sends
    // CR LF, and an empty line, after which nothing is read.
    std::string typed = "101\r\n101\n999\n103\n 104 \n\x01x\n1234567890\n\xFF\xFE\n\n102\n";
    session_result run = run_command(folder, {"stocktake"}, typed);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    std::vector<std::string> lines = lines_of(run.output);
    ASSERT_EQ(lines.size(), 14u) << run.output;
    EXPECT_EQ(lines[0], G("已清点: 101 示波器(示波器) 1/4"));
    EXPECT_TRUE(says_seen_before(lines[1], "101")) << lines[1];
    EXPECT_EQ(lines[2], G("未登记的编号: 999"));
    EXPECT_EQ(lines[3], G("已清点: 103 示波器(示波器)[已报废],已报废的设备不计入应清点的设备 1/4"));
    EXPECT_EQ(lines[4], G("已清点: 104 电源(源)、备用电源(源),这个编号由 2 台设备共用(位置 4、5) 3/4"));
    EXPECT_EQ(lines[5], G("无法识别的输入“\\x01x”: 含有控制字符,已忽略"));
    EXPECT_EQ(lines[6], G("无法识别的输入“1234567890”: 太长,设备编号最多 9 字节(GBK),已忽略"));
    EXPECT_EQ(lines[7], G("无法识别的输入“\\xFF\\xFE”: 不是有效的 GBK 文本,已忽略"));
    const std::vector<std::string> summary = {
        "清点结束: 已清点 3/4 台设备",  "未清点 1 台:",
        "  位置 2  102 万用表(万用表)", "已报废而被清点的设备 1 台(不计入应清点的设备):",
        "  位置 3  103 示波器(示波器)", "未登记的编号 1 个: 999",
    };
    for (std::size_t i = 0; i < summary.size(); ++i)
        EXPECT_EQ(lines[8 + i], G(summary[i]));
    EXPECT_EQ(run.data, stocktake_register());

    // The next run goes on with the same stocktake: what was seen stays seen, and is said so.
    session_result next = run_command(folder, {"stocktake"}, "102\n104\n999\n");
    EXPECT_EQ(next.status, 0) << next.errors;
    lines = lines_of(next.output);
    ASSERT_GE(lines.size(), 5u) << next.output;
    EXPECT_EQ(lines[0], G("已清点: 102 万用表(万用表) 4/4"));
    EXPECT_TRUE(says_seen_before(lines[1], "104")) << lines[1];
    EXPECT_TRUE(says_seen_before(lines[2], "999")) << lines[2];
    EXPECT_EQ(lines[3], G("清点结束: 已清点 4/4 台设备"));
    EXPECT_EQ(lines[4], G("应清点的设备都已清点"));
    EXPECT_EQ(next.data, stocktake_register());
}

TEST(Stocktake, EndsAtTheEndOfInputAndListsTheFirstTwentyNotSeen)
{
    work_folder folder;
    std::string devices;
    for (int i = 1; i <= 25; ++i)
        devices += block({std::to_string(i), "k", "n", "", "", "", "", "", "", ""});
    folder.put_data(devices);
    session_result run = run_command(folder, {"stocktake"}, "25");  // no line end: a scanner cut off
    EXPECT_EQ(run.status, 0) << run.errors;
    std::vector<std::string> lines = lines_of(run.output);
    ASSERT_EQ(lines.size(), 1u + 2 + 20 + 1) << run.output;
    EXPECT_EQ(lines[0], G("已清点: 25 n(k) 1/25"));
    EXPECT_EQ(lines[1], G("清点结束: 已清点 1/25 台设备"));
    EXPECT_EQ(lines[2], G("未清点 24 台:"));
    EXPECT_EQ(lines[3], G("  位置 1  1 n(k)"));
    EXPECT_EQ(lines[22], G("  位置 20  20 n(k)"));
    EXPECT_EQ(lines[23], G("  另有 4 台未列出(labequip stocktake --status 列出全部)"));
}

TEST(Stocktake, StatusShowsEachDeviceSeenOrNotAndTheUnknownNumbers)
{
    work_folder folder;
    folder.put_data(stocktake_register());
    ASSERT_EQ(run_command(folder, {"stocktake"}, "104\n999\n").status, 0);
    session_result csv = run_command(folder, {"stocktake", "--status", "--format", "csv"});
    EXPECT_EQ(csv.status, 0) << csv.errors;
    std::vector<std::string> rows = lines_of(csv.output);
    ASSERT_EQ(rows.size(), 7u) << csv.output;
    EXPECT_EQ(rows[0], "\xEF\xBB\xBF状态,位置,设备编号,设备名称,设备种类,是否报废,清点时间,清点用户\r");
    EXPECT_EQ(rows[1], "未清点,1,101,示波器,示波器,否,,\r");
    EXPECT_EQ(rows[3], "未清点,3,103,示波器,示波器,是,,\r");
    EXPECT_EQ(rows[4].rfind("已清点,4,104,电源,源,否,", 0), 0u) << rows[4];
    EXPECT_EQ(rows[5].rfind("已清点,5,104,备用电源,源,否,", 0), 0u) << rows[5];
    EXPECT_EQ(rows[6].rfind("未登记,,999,,,,", 0), 0u) << rows[6];

    // A stocktake that begins later has seen nothing yet.
    session_result later = run_command(folder, {"stocktake", "--status", "--since", "2999-01-01"});
    EXPECT_EQ(later.status, 0) << later.errors;
    EXPECT_EQ(later.output.find(G("已清点")), std::string::npos) << later.output;
    EXPECT_EQ(lines_of(later.output).size(), 6u) << later.output;
}

TEST(Stocktake, TheHistoryShowsTheScansAndThePastOfTheRegisterIsTheSame)
{
    work_folder folder;
    put_file(folder, "more.csv", G("设备编号,设备名称\r\n201,电源\r\n"));
    folder.put_data(block(scope));
    ASSERT_EQ(run_command(folder, {"import", "more.csv"}).status, 0);
    session_result before = run_command(folder, {"export", "--as-of", "2999-12-31"});
    ASSERT_EQ(before.status, 0) << before.errors;
    std::string history_before = run_command(folder, {"history", "--format", "csv"}).output;

    ASSERT_EQ(run_command(folder, {"stocktake"}, "201\n888\n").status, 0);
    session_result history = run_command(folder, {"history", "--format", "csv"});
    EXPECT_EQ(history.status, 0) << history.errors;
    std::vector<std::string> rows = lines_of(history.output);
    ASSERT_EQ(rows.size(), lines_of(history_before).size() + 2) << history.output;
    EXPECT_EQ(history.output.compare(0, history_before.size(), history_before), 0) << history.output;
    std::string scanned = rows[rows.size() - 2];
    EXPECT_NE(scanned.find(",清点,2,201,,,\r"), std::string::npos) << scanned;
    EXPECT_NE(rows.back().find(",清点,,888,,,未登记的编号\r"), std::string::npos) << rows.back();
    session_result one = run_command(folder, {"history", "888", "--format", "json"});
    EXPECT_NE(one.output.find("\"op\":\"scan\",\"position\":null,\"number\":\"888\",\"before\":null,\"after\":null"),
              std::string::npos)
        << one.output;

    EXPECT_EQ(run_command(folder, {"export", "--as-of", "2999-12-31"}).output, before.output);
    EXPECT_EQ(run_command(folder, {"export"}).output, before.output);

    // A change after the scans follows them in the history, which keeps them.
    ASSERT_EQ(run_in(folder, add_one).status, 0);
    std::string after_add = run_command(folder, {"history", "--format", "csv"}).output;
    EXPECT_EQ(after_add.compare(0, history.output.size(), history.output), 0) << after_add;
    EXPECT_NE(after_add.find(",添加,3,201,", history.output.size()), std::string::npos) << after_add;
}

TEST(Stocktake, NeedsARegisterAndTakesNoFormatWithoutStatus)
{
    work_folder folder;
    session_result missing = run_command(folder, {"stocktake"}, "101\n");
    EXPECT_EQ(missing.status, 1);
    // The path as the build names it (the Windows build's has its drive).
    EXPECT_NE(missing.errors.find(G(LABEQUIP_DATA_FILE_NAME "”还不存在,没有可清点的设备\n")), std::string::npos)
        << missing.errors;
    EXPECT_FALSE(missing.data);
    session_result format = run_command(folder, {"stocktake", "--format", "json"});
    EXPECT_EQ(format.status, 2);
}

}  // namespace
