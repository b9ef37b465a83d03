// history's --since and --until in a local zone the test sets: a date is the whole local day,
// a time its whole second, and the table's time is the local time with its offset.
#include "support/session.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

// The zone the program runs in: +08:00 all year, so that a day's bounds are known here.
const char* const zone = "TZ=CST-8";

// Runs the command with its arguments in folder, in that zone.
session_result run_in_zone(const work_folder& folder, const std::vector<std::string>& arguments)
{
    session_options options;
    options.arguments = arguments;
    options.environment = {zone};
    return run_in(folder, "", options);
}

// The local date, in +08:00, days after today.
std::string local_date(int days)
{
    std::time_t moment = std::time(nullptr) + 8 * 3600 + days * 86400;
    std::tm parts{};
    gmtime_r(&moment, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

// The number of lines the history's table has below its heading.
std::size_t table_lines(const work_folder& folder, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "history");
    session_result result = run_in_zone(folder, arguments);
    EXPECT_EQ(result.status, 0) << result.errors;
    std::size_t lines = 0;
    for (char c : result.output)
        lines += c == '\n';
    return lines - 1;
}

TEST(HistoryTime, SinceAndUntilTakeADateAsTheWholeLocalDayAndATimeAsItsWholeSecond)
{
    work_folder folder;
    put_file(folder, "one.csv", G("num,name\r\n101,示波器\r\n"));  // five fields with text: five lines
    ASSERT_EQ(run_in_zone(folder, {"import", "one.csv"}).status, 0);
    std::string today = local_date(0);  // a test run across midnight (+08:00) may see tomorrow
    session_result table = run_in_zone(folder, {"history"});
    ASSERT_EQ(table.status, 0) << table.errors;
    std::size_t line_start = table.output.find('\n') + 1;
    std::string time = table.output.substr(line_start, 25);  // "YYYY-MM-DD hh:mm:ss+08:00"
    ASSERT_EQ(time.substr(19), "+08:00") << table.output;
    if (time.substr(0, 10) != today)
        GTEST_SKIP() << "the local day changed while the test ran";

    struct window {
        std::vector<std::string> arguments;
        std::size_t lines;
    };
    const window windows[] = {
        {{}, 5},
        {{"--since", today}, 5},
        {{"--until", today}, 5},
        {{"--since", today, "--until", today}, 5},
        {{"--since", local_date(1)}, 0},
        {{"--until", local_date(-1)}, 0},
        {{"--since", time, "--until", time}, 5},  // the table's own time, given back as it is
        {{"--since", time.substr(0, 10) + "T" + time.substr(11)}, 5},
        {{"--until", time.substr(0, 18) + "0+08:00"}, time[18] == '0' ? 5u : 0u},
    };
    for (const window& w : windows)
        EXPECT_EQ(table_lines(folder, w.arguments), w.lines) << testing::PrintToString(w.arguments);
}

}  // namespace
