// labequip report as a command: what it refuses, how the page writes what the register holds
// (escaped, an unknown sum said as such, a long list cut with a note), and JSON with every row;
// the stocktake's section only where the period has scans.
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
    // The search resumes after the whole match, so overlapping hits count once: "aa" occurs twice
    // in "aaaa". part must not be empty, since its length is what moves the search forward.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The text of the page between the start of the section with id and the end of that section.
std::string section(const std::string& page, const std::string& id)
{
    // The quote after the id keeps a longer id with the same beginning from matching; the tag is
    // left open, so it may carry further attributes.
    std::size_t start = page.find("<section id=\"" + id + "\"");
    // An absent section comes back empty. That fails a search for wanted text but satisfies a
    // check that some text is missing, so callers need at least one positive check.
    if (start == std::string::npos)
        return "";
    return page.substr(start, page.find("</section>", start) - start);
}

// One command line that report turns down, with the exit status and message expected of it.
struct refusal {
    std::vector<std::string> arguments;
    // Decides whether a data file is put in the folder first, and so what must be there
    // afterwards: the same bytes, or still no file.
    bool with_register;
    int status;
    std::string said;  // UTF-8, on standard error
};

TEST(ReportCommand, RefusesWhatItCannotReport)
{
    // Three different grounds: no register to read, a year that has not begun (status 2, not 1),
    // and an output path that would overwrite the register itself.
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
        // Messages on standard error are compared through G, in the console's encoding; the page
        // and the JSON below are searched for UTF-8 text as it stands.
        EXPECT_NE(result.errors.find(G(c.said)), std::string::npos) << result.errors;
        // With no register at the start, the refused command must not have created one either.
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
    // No <i> may stand anywhere on the page, while the next check takes the ampersand along and so
    // looks only for the kind's raw text.
    EXPECT_EQ(page.find("<i>"), std::string::npos);
    EXPECT_EQ(page.find("<b>&"), std::string::npos);
    // Inside an attribute the quote has to be escaped too, or the kind's own quote would end the
    // value early.
    EXPECT_NE(page.find("<tr data-kind=\"&lt;b&gt;&amp;&quot;\">"), std::string::npos);
    EXPECT_NE(page.find("1&lt;i&gt;"), std::string::npos);
    EXPECT_NE(page.find("登记册没有修改日志;全部数字依据设备的购买时间和报废日期"), std::string::npos);
    // Narrowed to the one row, so that an unknown value elsewhere on the page cannot satisfy the
    // checks. If the row is missing, find gives npos and substr throws, which fails the test.
    std::string end_row = page.substr(page.find("<tr data-figure=\"end\">"));
    end_row = end_row.substr(0, end_row.find("</tr>"));
    EXPECT_NE(end_row.find("<td class=\"n amount\">未知</td>"), std::string::npos) << end_row;
    EXPECT_NE(end_row.find("不含 1 台价格无法识别的设备"), std::string::npos) << end_row;
    std::string unreadable = section(page, "unreadable");
    EXPECT_NE(unreadable.find("<td>设备价格</td><td>面议</td>"), std::string::npos) << unreadable;
    session_result json = run_command(folder, {"report", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.errors;
    // The one device is counted, yet none of its price is summed: 1 device = 0 summed + 1
    // unreadable, and the value is null rather than 0.
    EXPECT_NE(json.output.find("\"end\":{\"devices\":1,\"value\":null,\"value_summed\":0,\"value_unreadable\":1"),
              std::string::npos)
        << json.output;
}

TEST(ReportCommand, ALongListIsCutOnThePageAndWholeInJson)
{
    work_folder folder;
    // The journal's first change: what stood in the register before it, the dates tell.
    const std::string heading = "设备编号,设备种类,设备名称,设备价格,设备购入日期,是否报废,报废日期\n";
    // D0 takes the place of that first change, so the 501 devices of the second import are dated
    // by the journal.
    put_file(folder, "first.csv", heading + "D0,天平,天平,100,2020-01,否,-\n");
    ASSERT_EQ(run_command(folder, {"import", "first.csv"}).status, 0);
    std::string csv = heading;
    // 501 is one more than the page lists, the smallest number that makes it cut the list.
    for (int i = 1; i <= 501; ++i)
        csv += "D" + std::to_string(i) + ",天平,天平,100,2020-01,否,-\n";
    put_file(folder, "in.csv", csv);
    ASSERT_EQ(run_command(folder, {"import", "in.csv"}).status, 0);
    // The devices were bought in 2020-01, before the period starts, so they count as added in it
    // only through the journal's record of their import.
    session_result result = run_command(folder, {"report", "--from", "2021-01-01", "--output", "report.html"});
    ASSERT_EQ(result.status, 0) << result.errors;
    std::string added = section(file_in(folder, "report.html").value_or(""), "added");
    EXPECT_NE(added.find("共 501 条,这里列出前 500 条;全部见 labequip report --format json"), std::string::npos);
    EXPECT_EQ(occurrences(added, "<tr>"), 501u);  // the head's row and 500
    session_result json = run_command(folder, {"report", "--from", "2021-01-01", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.errors;
    // Each of the 501 rows is there and marked as not resting on a device's own date; D0 is not
    // among them.
    EXPECT_EQ(occurrences(json.output, "\"by_date\":false"), 501u);
    // 501 devices at 100 each make 50100.00, so the sum covers the whole list and not just the 500
    // rows shown on the page.
    EXPECT_NE(json.output.find("\"added\":{\"devices\":501,\"value\":50100.00"), std::string::npos);
}

// A register of devices D1..Dcount (one journal), for the stocktake's tests.
void put_numbered_register(const work_folder& folder, int count)
{
    std::string csv = "设备编号,设备种类,设备名称,设备价格,设备购入日期,是否报废,报废日期\n";
    for (int i = 1; i <= count; ++i)
        csv += "D" + std::to_string(i) + ",天平,天平,100,2020-01,否,-\n";
    put_file(folder, "in.csv", csv);
    // A failed ASSERT here returns from this helper only: the test is marked as failed, but its
    // caller goes on.
    ASSERT_EQ(run_command(folder, {"import", "in.csv"}).status, 0);
}

TEST(ReportCommand, APeriodWithoutScansHasNoStocktake)
{
    struct no_scans {
        const char* what;
        std::string scanned;  // typed to stocktake before the report
        std::vector<std::string> period;
    };
    // The second case does have scans, made when the test runs, but asks for the year 2020, which
    // they fall outside.
    const no_scans cases[] = {
        {"no stocktake at all", "", {}},
        {"scans only after the period", "D1\nX1\n", {"--from", "2020-01-01", "--to", "2020-12-31"}},
    };
    for (const no_scans& c : cases) {
        work_folder folder;
        put_numbered_register(folder, 2);
        if (!c.scanned.empty()) {
            ASSERT_EQ(run_command(folder, {"stocktake"}, c.scanned).status, 0) << c.what;
        }
        std::vector<std::string> page_arguments = {"report"};
        page_arguments.insert(page_arguments.end(), c.period.begin(), c.period.end());
        // Copied once the period is in, so that page and JSON are asked for the same days.
        std::vector<std::string> json_arguments = page_arguments;
        json_arguments.insert(json_arguments.end(), {"--format", "json"});
        session_result page = run_command(folder, page_arguments);
        ASSERT_EQ(page.status, 0) << c.what << page.errors;
        // The word may not occur anywhere on the page, be it as a section's id, an attribute or a
        // hint at the command; the next line does the same for the Chinese word.
        EXPECT_EQ(page.output.find("stocktake"), std::string::npos) << c.what;
        EXPECT_EQ(page.output.find("清点"), std::string::npos) << c.what;
        session_result json = run_command(folder, json_arguments);
        ASSERT_EQ(json.status, 0) << c.what << json.errors;
        // JSON keeps the key and gives null, where the page leaves the section out.
        EXPECT_NE(json.output.find("\"stocktake\":null"), std::string::npos) << c.what;
    }
}

TEST(ReportCommand, ALongNotSeenListIsCutOnThePageAndWholeInJson)
{
    work_folder folder;
    put_numbered_register(folder, 502);
    // Of 502 devices D2 alone is scanned, which leaves 501 not seen, one over the page's 500. X1
    // is in no register and has to be listed as unknown.
    ASSERT_EQ(run_command(folder, {"stocktake"}, "D2\nX1\n").status, 0);
    session_result result = run_command(folder, {"report"});
    ASSERT_EQ(result.status, 0) << result.errors;
    std::string stocktake = section(result.output, "stocktake");
    EXPECT_NE(stocktake.find("<tr data-stocktake=\"seen\"><th>已清点</th><td class=\"n count\">1</td>"),
              std::string::npos)
        << stocktake;
    EXPECT_NE(stocktake.find("共 501 台,这里列出前 500 台;全部见 labequip report --format json,或 labequip stocktake "
                             "--status --since "),
              std::string::npos)
        << stocktake;
    EXPECT_EQ(occurrences(stocktake, "<tr data-listed=\"not-seen\">"), 500u);
    // The list starts at position 1 with D1; D2, being seen, must not appear in a number cell of
    // this section.
    EXPECT_NE(stocktake.find("<td class=\"n\">1</td><td class=\"num\">D1</td>"), std::string::npos);
    EXPECT_EQ(stocktake.find("<td class=\"num\">D2</td>"), std::string::npos);
    EXPECT_EQ(occurrences(stocktake, "<tr data-listed=\"unknown\"><td class=\"num\">X1</td>"), 1u);
    session_result json = run_command(folder, {"report", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.errors;
    // Both scans count, X1's included, but only D2 is a device seen: 2 scans, 1 seen of 502
    // expected.
    EXPECT_NE(json.output.find("\"stocktake\":{\"scans\":2,\"expected\":502,\"seen\":1,\"scrapped_seen\":0"),
              std::string::npos)
        << json.output.substr(json.output.find("\"stocktake\""), 200);
    // 502 - 1 = 501 rows, the one cut from the page among them.
    EXPECT_EQ(occurrences(json.output, "{\"position\":"), 501u);
}

}  // namespace
