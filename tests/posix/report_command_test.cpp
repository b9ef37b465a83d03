// labequip report as a command: what it refuses, how the page writes what the register holds
// (escaped, an unknown sum said as such, a long list cut with a note), and JSON with every row.
// The figures themselves are checked in a browser against Python (documents/report_in_browser_test.py).
#include "support/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The number of times part occurs in text.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The text of the page between the start of the section with id and the end of that section.
std::string section(const std::string& page, const std::string& id)
{
    std::size_t start = page.find("<section id=\"" + id + "\"");
    if (start == std::string::npos)
        return "";
    return page.substr(start, page.find("</section>", start) - start);
}

struct refusal {
    std::vector<std::string> arguments;
    bool with_register;
    int status;
    std::string said;  // UTF-8, on standard error
};

TEST(ReportCommand, RefusesWhatItCannotReport)
{
    const refusal cases[] = {
        {{"report"}, false, 1, "还不存在,没有可以报告的设备"},
        {{"report", "--year", "2999"}, true, 2, "还没有到"},
        {{"report", "--output", LABEQUIP_DATA_FILE_NAME}, true, 1, "就是登记册本身,未做任何改动"},
    };
    for (const refusal& c : cases) {
        work_folder folder;
        std::string data = register_of({{"101", "示波器", "示波器", "3000", "2020-01", "否", "-", "-", "-", "-"}});
        if (c.with_register)
            folder.put_data(data);
        session_result result = run_command(folder, c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments.back();
        EXPECT_NE(result.errors.find(G(c.said)), std::string::npos) << result.errors;
        EXPECT_EQ(folder.data(), c.with_register ? std::optional<std::string>(data) : std::nullopt);
    }
}

TEST(ReportCommand, WritesWhatTheRegisterHoldsEscapedAndAnUnknownSumAsUnknown)
{
    work_folder folder;
    // No journal: every figure rests on the devices' dates; the one price no form reads leaves the
    // value at the end unknown, not zero.
    folder.put_data(register_of({{"1<i>", "<b>&\"", "名称", "面议", "2020-01", "否", "-", "-", "-", "-"}}));
    session_result result = run_command(folder, {"report"});
    ASSERT_EQ(result.status, 0) << result.errors;
    const std::string& page = result.output;
    EXPECT_EQ(page.find("<i>"), std::string::npos);
    EXPECT_EQ(page.find("<b>&"), std::string::npos);
    EXPECT_NE(page.find("<tr data-kind=\"&lt;b&gt;&amp;&quot;\">"), std::string::npos);
    EXPECT_NE(page.find("1&lt;i&gt;"), std::string::npos);
    EXPECT_NE(page.find("登记册没有修改日志;全部数字依据设备的购买时间和报废日期"), std::string::npos);
    std::string end_row = page.substr(page.find("<tr data-figure=\"end\">"));
    end_row = end_row.substr(0, end_row.find("</tr>"));
    EXPECT_NE(end_row.find("<td class=\"n amount\">未知</td>"), std::string::npos) << end_row;
    EXPECT_NE(end_row.find("不含 1 台价格无法识别的设备"), std::string::npos) << end_row;
    std::string unreadable = section(page, "unreadable");
    EXPECT_NE(unreadable.find("<td>设备价格</td><td>面议</td>"), std::string::npos) << unreadable;
    session_result json = run_command(folder, {"report", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.errors;
    EXPECT_NE(json.output.find("\"end\":{\"devices\":1,\"value\":null,\"value_summed\":0,\"value_unreadable\":1"),
              std::string::npos)
        << json.output;
}

TEST(ReportCommand, ALongListIsCutOnThePageAndWholeInJson)
{
    work_folder folder;
    // The journal's first change: what stood in the register before it, the dates tell.
    const std::string heading = "设备编号,设备种类,设备名称,设备价格,设备购入日期,是否报废,报废日期\n";
    put_file(folder, "first.csv", heading + "D0,天平,天平,100,2020-01,否,-\n");
    ASSERT_EQ(run_command(folder, {"import", "first.csv"}).status, 0);
    std::string csv = heading;
    for (int i = 1; i <= 501; ++i)
        csv += "D" + std::to_string(i) + ",天平,天平,100,2020-01,否,-\n";
    put_file(folder, "in.csv", csv);
    ASSERT_EQ(run_command(folder, {"import", "in.csv"}).status, 0);
    session_result result = run_command(folder, {"report", "--from", "2021-01-01", "--output", "report.html"});
    ASSERT_EQ(result.status, 0) << result.errors;
    std::string added = section(file_in(folder, "report.html").value_or(""), "added");
    EXPECT_NE(added.find("共 501 条,这里列出前 500 条;全部见 labequip report --format json"), std::string::npos);
    EXPECT_EQ(occurrences(added, "<tr>"), 501u);  // the head's row and 500
    session_result json = run_command(folder, {"report", "--from", "2021-01-01", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.errors;
    EXPECT_EQ(occurrences(json.output, "\"by_date\":false"), 501u);
    EXPECT_NE(json.output.find("\"added\":{\"devices\":501,\"value\":50100.00"), std::string::npos);
}

}  // namespace
