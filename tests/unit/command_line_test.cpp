// Reading the command line: what each accepted line asks for, and the problem of each refused.
#include "app/command_line.h"
#include "support/environment.h"
#include "support/moments.h"
#include "support/session.h"
#include "system/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace {

struct accepted_case {
    std::vector<std::string> arguments;
    command what;
    std::string register_path;  // empty: the built-in one
    export_format format;
    text_encoding export_encoding;
    std::string output;
    bool replace;
    bool dry_run;
    import_encoding import_encoding_;
    std::string input;
};

TEST(CommandLine, ReadsEachFormWithValuesSeparateOrAfterAnEqualsSign)
{
    using e = export_format;
    using t = text_encoding;
    using i = import_encoding;
    const accepted_case cases[] = {
        {{}, command::dialogue, "", e::csv, t::utf8, "", false, false, i::detect, ""},
        {{"--file", "a.dat"}, command::dialogue, "a.dat", e::csv, t::utf8, "", false, false, i::detect, ""},
        {{"--file=a=b.dat"}, command::dialogue, "a=b.dat", e::csv, t::utf8, "", false, false, i::detect, ""},
        {{"export"}, command::export_register, "", e::csv, t::utf8, "", false, false, i::detect, ""},
        {{"--file", "r", "export", "--format=json", "--output", "o.json"},
         command::export_register,
         "r",
         e::json,
         t::utf8,
         "o.json",
         false,
         false,
         i::detect,
         ""},
        // --encoding sets the encoding of the command it follows, and no other's.
        {{"export", "--encoding", "gbk", "--file=r"},
         command::export_register,
         "r",
         e::csv,
         t::gbk,
         "",
         false,
         false,
         i::detect,
         ""},
        {{"export", "--format", "json", "--encoding", "utf-8"},
         command::export_register,
         "",
         e::json,
         t::utf8,
         "",
         false,
         false,
         i::detect,
         ""},
        {{"import", "--encoding", "gbk", "old.csv"},
         command::import_register,
         "",
         e::csv,
         t::utf8,
         "",
         false,
         false,
         i::gbk,
         "old.csv"},
        {{"import", "-"}, command::import_register, "", e::csv, t::utf8, "", false, false, i::detect, "-"},
        {{"import", "--replace", "--dry-run", "--encoding=utf-8", "in.csv"},
         command::import_register,
         "",
         e::csv,
         t::utf8,
         "",
         true,
         true,
         i::utf8,
         "in.csv"},
        {{"import", "--", "--odd name.csv"},
         command::import_register,
         "",
         e::csv,
         t::utf8,
         "",
         false,
         false,
         i::detect,
         "--odd name.csv"},
        {{"import", "x.csv", "--help"}, command::help, "", e::csv, t::utf8, "", false, false, i::detect, "x.csv"},
        {{"--version", "--bogus"}, command::version, "", e::csv, t::utf8, "", false, false, i::detect, ""},
    };
    for (const accepted_case& c : cases) {
        command_line line;
        std::string problem;
        std::string shown = testing::PrintToString(c.arguments);
        ASSERT_TRUE(parse_command_line(c.arguments, line, problem)) << shown << ": " << problem;
        EXPECT_EQ(line.what, c.what) << shown;
        EXPECT_EQ(line.where.register_path, c.register_path.empty() ? default_data_file_path() : c.register_path)
            << shown;
        EXPECT_EQ(line.for_export.exporting.format, c.format) << shown;
        EXPECT_EQ(line.for_export.exporting.encoding, c.export_encoding) << shown;
        EXPECT_EQ(line.for_export.output_path, c.output) << shown;
        EXPECT_EQ(line.for_import.importing.replace, c.replace) << shown;
        EXPECT_EQ(line.for_import.dry_run, c.dry_run) << shown;
        EXPECT_EQ(line.for_import.importing.encoding, c.import_encoding_) << shown;
        EXPECT_EQ(line.for_import.input_path, c.input) << shown;
    }
}

TEST(CommandLine, ReadsHistoryAndTheMomentsOfItsOptionsAndOfAsOf)
{
    environment_variable utf8("LC_ALL", "C.UTF-8");  // how the arguments are typed
    constexpr std::int64_t none_before = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t none_after = std::numeric_limits<std::int64_t>::max();
    struct history_case {
        std::vector<std::string> arguments;
        history_format format;
        bool by_number;
        std::string number;  // GBK
        std::int64_t since;
        std::int64_t until;
    };
    const history_case cases[] = {
        {{"history"}, history_format::table, false, "", none_before, none_after},
        {{"--file", "r", "history", "101", "--format", "json"},
         history_format::json,
         true,
         "101",
         none_before,
         none_after},
        {{"history", "--format=csv", "--", "-7"}, history_format::csv, true, "-7", none_before, none_after},
        {{"history", "示波器1"}, history_format::table, true, G("示波器1"), none_before, none_after},
        // --since from the start of what is written, --until to its end.
        {{"history", "--since", "2026-03-01T00:00:00Z", "--until", "2026-03-01T00:00:00Z"},
         history_format::table,
         false,
         "",
         march_first,
         march_first + second - 1},
        {{"history", "--until=2026-03-01T08:00:00.5+08:00", "9"},
         history_format::table,
         true,
         "9",
         none_before,
         march_first + second / 2 + second / 10 - 1},
    };
    for (const history_case& c : cases) {
        command_line line;
        std::string problem;
        std::string shown = testing::PrintToString(c.arguments);
        ASSERT_TRUE(parse_command_line(c.arguments, line, problem)) << shown << ": " << problem;
        EXPECT_EQ(line.what, command::history) << shown;
        EXPECT_EQ(line.for_history.shown, c.format) << shown;
        EXPECT_EQ(line.for_history.filter.by_number, c.by_number) << shown;
        EXPECT_EQ(line.for_history.filter.number, c.number) << shown;
        EXPECT_EQ(line.for_history.filter.since, c.since) << shown;
        EXPECT_EQ(line.for_history.filter.until, c.until) << shown;
    }
    command_line line;
    std::string problem;
    ASSERT_TRUE(parse_command_line({"export", "--as-of", "2026-03-01T00:00:00Z", "--format", "json"}, line, problem));
    EXPECT_TRUE(line.for_export.as_of_given);
    EXPECT_EQ(line.for_export.as_of, march_first + second - 1);
    ASSERT_TRUE(parse_command_line({"export"}, line, problem));
    EXPECT_FALSE(line.for_export.as_of_given);
}

TEST(CommandLine, ReadsStocktakeAndItsStatus)
{
    command_line line;
    std::string problem;
    ASSERT_TRUE(parse_command_line({"stocktake"}, line, problem)) << problem;
    EXPECT_EQ(line.what, command::stocktake);
    EXPECT_FALSE(line.for_stocktake.status);
    EXPECT_FALSE(line.for_stocktake.since_given);
    ASSERT_TRUE(parse_command_line({"stocktake", "--status", "--format=json", "--since", "2026-03-01T00:00:00Z"}, line,
                                   problem))
        << problem;
    EXPECT_TRUE(line.for_stocktake.status);
    EXPECT_EQ(line.for_stocktake.shown, history_format::json);
    EXPECT_TRUE(line.for_stocktake.since_given);
    EXPECT_EQ(line.for_stocktake.since, march_first);
}

TEST(CommandLine, ReadsReportsPeriodAsAYearOrFromAndTo)
{
    local_zone zone("UTC0");
    command_line line;
    std::string problem;
    ASSERT_TRUE(parse_command_line({"report", "--year=2026", "--format", "json", "--output", "r.json"}, line, problem));
    EXPECT_EQ(line.what, command::report);
    EXPECT_TRUE(line.for_report.year_given);
    EXPECT_EQ(line.for_report.year, 2026);
    EXPECT_EQ(line.for_report.format, report_format::json);
    EXPECT_EQ(line.for_report.output_path, "r.json");
    ASSERT_TRUE(parse_command_line({"report", "--from", "2026-03-01", "--to", "2026-03-01"}, line, problem));
    EXPECT_EQ(line.for_report.from, march_first);
    EXPECT_EQ(line.for_report.to, march_first + 24 * 3600 * second - 1);
    EXPECT_EQ(line.for_report.format, report_format::html);
    ASSERT_TRUE(parse_command_line({"report"}, line, problem));
    EXPECT_FALSE(line.for_report.year_given || line.for_report.from_given || line.for_report.to_given);
}

TEST(CommandLine, NamesWhatIsWrongWithARefusedLine)
{
    environment_variable utf8("LC_ALL", "C.UTF-8");  // how the arguments are typed
    const std::string password_problem =
        "--database 的连接串里不能写密码(命令行对本机所有用户可见),请把密码写在 ~/.pgpass 中";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"}, "未知的选项“--bogus”"},
        {{"-f"}, "未知的选项“-f”"},
        {{"exprot"}, "未知的命令“exprot”(可用的命令: export、import、history、check、init、labels、report、stocktake)"},
        {{"export", "--format", "xml"}, "选项 --format 的值“xml”无效,可用的值: csv、json"},
        {{"export", "--encoding=latin1"}, "选项 --encoding 的值“latin1”无效,可用的值: utf-8、gbk"},
        {{"export", "--output"}, "选项 --output 需要一个值"},
        {{"export", "--output="}, "选项 --output 的值为空"},
        {{"import", "--replace=yes", "a"}, "选项 --replace 不带值"},
        {{"export", "--format", "csv", "--format", "json"}, "选项 --format 给了不止一次"},
        {{"--format", "csv", "export"}, "选项 --format 只能用在 export、history、report 和 stocktake 之后"},
        {{"export", "--dry-run"}, "选项 --dry-run 只能用在 import 之后"},
        {{"--encoding", "gbk"}, "选项 --encoding 只能用在 export 和 import 之后"},
        {{"import"}, "import 需要一个要导入的 CSV 文件(- 表示标准输入)"},
        {{"import", "a", "b"}, "多余的参数“b”"},
        {{"export", "x"}, "多余的参数“x”"},
        {{"export", "--format", "json", "--encoding", "gbk"},
         "JSON 总是 UTF-8: --format json 不能与 --encoding gbk 同用"},
        {{"export", "--format", "table"}, "选项 --format 的值“table”无效,可用的值: csv、json"},
        {{"history", "--format", "xml"}, "选项 --format 的值“xml”无效,可用的值: table、csv、json"},
        {{"history", "101", "102"}, "多余的参数“102”"},
        {{"history", "1234567890"}, "设备编号“1234567890”太长,最多 9 字节(GBK)"},
        {{"history", "😀"}, "设备编号“😀”含有 GBK 没有的字符"},
        {{"history", "--since", "yesterday"},
         "选项 --since 的值“yesterday”不是时间,可用的形式: RFC 3339(如 2026-03-01T09:30:00+08:00)或 YYYY-MM-DD"},
        {{"history", "--until=2026-02-30"},
         "选项 --until 的值“2026-02-30”不是时间,可用的形式: RFC 3339(如 2026-03-01T09:30:00+08:00)或 YYYY-MM-DD"},
        {{"export", "--as-of", "2026-03-01T10:00"},
         "选项 --as-of 的值“2026-03-01T10:00”不是时间,可用的形式: RFC 3339(如 2026-03-01T09:30:00+08:00)或 YYYY-MM-DD"},
        {{"history", "--as-of", "2026-03-01"}, "选项 --as-of 只能用在 export 之后"},
        {{"export", "--since", "2026-03-01"}, "选项 --since 只能用在 history 和 stocktake 之后"},
        {{"--until", "2026-03-01", "history"}, "选项 --until 只能用在 history 之后"},
        {{"--bad\x1b]52;c;\x07"}, "未知的选项“--bad\\x1B]52;c;\\x07”"},
        {{"--file", "a", "--database", "dbname=lab"},
         "--file 和 --database 只能选一个:登记册要么在文件中,要么在数据库中"},
        {{"init"}, "init 需要 --database:它在数据库中建立登记册的表"},
        {{"--database", "dbname=lab password=secret"}, password_problem},
        {{"--database", "postgresql://keeper:secret@db.example/lab", "export"}, password_problem},
        // A password in a string libpq cannot read, whose words for it would quote it.
        {{"--database", "postgresql://alice:secret@[::1/lab", "export"}, password_problem},
        {{"--database", "postgresql://db.example/lab?password=secret&sslmode", "export"}, password_problem},
        {{"--database", "postgresql://db.example/lab?pass%77ord=secret%zz", "export"}, password_problem},
        {{"--database", "password:secret dbname=lab"}, password_problem},
        {{"--database", "dbname=lab password = 'sec ret' nonsense"}, password_problem},
        {{"--database", "dbname='postgresql://alice:secret@db.example/lab'"}, password_problem},
        {{"--database", "host=postgresql://alice:secret@db.example dbname=lab"}, password_problem},
        {{"--database", "dbname=lab sslpassword=secret"}, password_problem},  // the SSL key's
        {{"--database", "dbname=lab nonsense"},
         "--database 的连接串无法解析(missing \"=\" after \"nonsense\" in connection info string)"},
        {{"report", "--format", "csv"}, "选项 --format 的值“csv”无效,可用的值: html、json"},
        {{"report", "--year", "26"}, "选项 --year 的值“26”不是年份,应写成四位数字,如 2026"},
        {{"report", "--year", "2026", "--from", "2026-03-01"},
         "--year 不能与 --from、--to 同用:期间要么是一个日历年,要么从 --from 到 --to"},
        {{"report", "--to", "2026-03-01"}, "--to 需要 --from:期间从 --from 到 --to"},
        {{"report", "--from", "2026-03-02", "--to", "2026-03-01"}, "--from 的时间晚于 --to 的时间"},
        {{"history", "--year", "2026"}, "选项 --year 只能用在 report 之后"},
        {{"ex\xFFport"},
         "未知的命令“ex\\xFFport”(可用的命令: export、import、history、check、init、labels、report、stocktake)"},
        {{"stocktake", "--format", "csv"}, "stocktake 的 --format 只能与 --status 同用:清点时的回答总是写给人看的"},
        {{"history", "--status"}, "选项 --status 只能用在 stocktake 之后"},
        {{"stocktake", "--since", "2999-01-01"}, "stocktake 的 --since 晚于现在:这次清点中扫描的编号都会早于它"},
        {{"stocktake", "A001"}, "多余的参数“A001”"},
    };
    for (const auto& [arguments, expected] : cases) {
        command_line line;
        std::string problem;
        EXPECT_FALSE(parse_command_line(arguments, line, problem)) << testing::PrintToString(arguments);
        EXPECT_EQ(problem, expected) << testing::PrintToString(arguments);
    }
}

TEST(CommandLine, TakesTheDatabaseForEveryCommandButHelp)
{
    const std::pair<std::vector<std::string>, command> cases[] = {
        {{"--database", "postgresql:///lab"}, command::dialogue},
        {{"--database=host=db.example dbname=lab", "init"}, command::init_database},
        {{"--database", "dbname=lab", "export", "--format", "json"}, command::export_register},
        {{"import", "--replace", "--database", "service=lab", "-"}, command::import_register},
    };
    for (const auto& [arguments, what] : cases) {
        command_line line;
        std::string problem;
        ASSERT_TRUE(parse_command_line(arguments, line, problem)) << testing::PrintToString(arguments) << problem;
        EXPECT_EQ(line.what, what);
        EXPECT_NE(line.where.database.find("lab"), std::string::npos) << testing::PrintToString(arguments);
    }
}

}  // namespace
