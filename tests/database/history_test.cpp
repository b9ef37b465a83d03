// history and export --as-of on a register in a database: every reported change is there, with
// the server's time and user, a device's history goes on across a change of its number, and the
// register as it stood after each transaction comes back.
#include "database/server.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

using namespace devices;

namespace {

// Each step a reported change, by the dialogue or by a command, as (arguments, input).
struct step {
    std::vector<std::string> arguments;
    std::string input;
};

TEST(DatabaseHistory, ShowsEveryChangeAndTheRegisterAsItStoodAfterEach)
{
    REQUIRE_SERVER();
    scratch_database lab;
    const step steps[] = {
        {{}, "2\n101 示波器 示波器 3000 2020-01 否 -\n0\n0\n"},
        {{"import", "-"}, "num,kind,name\n102,万用表,万用表\n"},
        {{}, "3\n101\n1\n201 示波器 数字示波器 3000 否 2020-01 3100\n0\n0\n"},
        {{}, "5\n201\n1\n是 120 报修\n0\n0\n"},
    };
    std::vector<std::string> after_each;
    for (const step& s : steps) {
        session_result r = run_on_database(lab.conninfo(), s.arguments, s.input);
        ASSERT_EQ(r.status, 0) << r.errors;
        after_each.push_back(run_on_database(lab.conninfo(), {"export"}).output);
    }

    session_result json = run_on_database(lab.conninfo(), {"history", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.errors;
    std::vector<std::string> objects = lines_of(json.output);
    ASSERT_EQ(objects.size(), 6u);  // [, an object per device touched, ]
    const char* expected[] = {"\"seq\":1,", "\"op\":\"add\",\"position\":1,\"before\":null",
                              "\"seq\":2,", "\"op\":\"import\",\"position\":2,\"before\":null",
                              "\"seq\":3,", "\"op\":\"modify\",\"position\":1,\"before\":{\"num\":\"101\"",
                              "\"seq\":4,", "\"op\":\"damage\",\"position\":1,\"before\":{\"num\":\"201\""};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(objects[1 + i].find(expected[2 * i]), std::string::npos) << objects[1 + i];
        EXPECT_NE(objects[1 + i].find(expected[2 * i + 1]), std::string::npos) << objects[1 + i];
        EXPECT_NE(objects[1 + i].find("\"user\":\"postgres\""), std::string::npos) << objects[1 + i];
    }

    // The device's history by its old number and by its new one: the same three transactions.
    for (const std::string number : {"101", "201"}) {
        session_result csv = run_on_database(lab.conninfo(), {"history", number, "--format", "csv"});
        ASSERT_EQ(csv.status, 0) << csv.errors;
        std::string shown = csv.output;
        EXPECT_NE(shown.find(",添加,1,101,设备编号,,101"), std::string::npos) << shown;
        EXPECT_NE(shown.find(",修改,1,201,设备编号,101,201"), std::string::npos) << shown;
        EXPECT_NE(shown.find(",破损处理,1,201,是否损坏,-,是"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("万用表"), std::string::npos) << shown;
    }

    // At each transaction's time, the register as it was then; before the first, refused.
    std::vector<std::string> times = lines_of(
        sql_value(lab.conninfo(), "SELECT to_char(max(time) AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"') "
                                  "FROM changes GROUP BY transaction ORDER BY min(id)"));
    ASSERT_EQ(times.size(), after_each.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        session_result past = run_on_database(lab.conninfo(), {"export", "--as-of", times[i]});
        EXPECT_EQ(past.status, 0) << past.errors;
        EXPECT_EQ(past.output, after_each[i]) << times[i];
    }
    session_result too_early = run_on_database(lab.conninfo(), {"export", "--as-of", "2000-01-01"});
    EXPECT_EQ(too_early.status, 1);
    EXPECT_EQ(too_early.errors.rfind("labequip: 历史从 ", 0), 0u) << too_early.errors;
    EXPECT_EQ(too_early.output, "");
}

// ----- Other programs' SQL ------------------------------------------------------------------

// What Python's own csv or json module reads of a history (its script given the file's path),
// one line per row or object.
std::string read_by_python(const std::string& script, const std::string& history)
{
    work_folder folder;
    put_file(folder, "reader.py", script);
    put_file(folder, "history", history);
    std::string command = std::string(LABEQUIP_PYTHON) + " " + folder.path + "/reader.py " + folder.path + "/history";
    std::string read;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr)
        return read;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        read.append(buffer, got);
    EXPECT_EQ(pclose(out), 0) << read;
    return read;
}

// Each CSV row's cells, a tab between them.
const char* const csv_reader = R"(import csv, sys
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    for row in csv.reader(f, strict=True):
        print("\t".join(row))
)";

// Each object's seq, op, position, user, before and after, as a JSON list.
const char* const json_reader = R"(import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    for o in json.load(f):
        print(json.dumps([o["seq"], o["op"], o["position"], o["user"], o["before"], o["after"]], ensure_ascii=False))
)";

// A device's ten values as the JSON reader prints them.
std::string device_json(const std::vector<std::string>& values)
{
    const char* const keys[] = {"num",      "kind",       "name",    "price", "buy_time",
                                "scrapped", "scrap_date", "damaged", "cost",  "handleway"};
    std::string json = "{";
    for (std::size_t i = 0; i < values.size(); ++i)
        json += std::string(i == 0 ? "" : ", ") + "\"" + keys[i] + "\": \"" + values[i] + "\"";
    return json + "}";
}

// The words of a line, split at runs of spaces and tabs.
std::vector<std::string> words_of(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

TEST(DatabaseHistory, SqlOfAnotherProgramShowsItsPositionsAndFieldsInEveryFormat)
{
    REQUIRE_SERVER();
    scratch_database lab;
    ASSERT_EQ(run_on_database(lab.conninfo(), {"import", "-"}, "num,kind,name\nC1,万用表,甲\nC2,示波器,乙\n").status,
              0);
    const std::vector<std::string> c2 = {"C2", "示波器", "乙", "", "", "", "", "-", "-", "-"};
    const std::vector<std::string> c2_changed = {"C2", "示波器", "数字示波器", "630", "", "", "", "-", "-", "-"};
    const std::vector<std::string> c3 = {"C3", "电源", "稳压电源", "88", "2021-05", "", "", "-", "-", "-"};
    for (const char* sql :
         {"UPDATE devices SET name = '数字示波器', price = '630' WHERE num = 'C2'",
          "INSERT INTO devices (position, num, kind, name, price, buy_time, scrapped, scrap_date, damaged, cost, "
          "handleway) VALUES (3, 'C3', '电源', '稳压电源', '88', '2021-05', '', '', '-', '-', '-')",
          "DELETE FROM devices WHERE position = 3"}) {
        psql_result done = run_psql(lab.conninfo(), sql);
        ASSERT_EQ(done.status, 0) << sql << ": " << done.output;
    }

    // JSON: each row the SQL changed, with its position and its values before and after.
    session_result json = run_on_database(lab.conninfo(), {"history", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.errors;
    std::vector<std::string> objects = lines_of(read_by_python(json_reader, json.output));
    ASSERT_EQ(objects.size(), 5u) << json.output;
    EXPECT_EQ(objects[2],
              "[2, \"outside\", 2, \"postgres\", " + device_json(c2) + ", " + device_json(c2_changed) + "]");
    EXPECT_EQ(objects[3], "[3, \"outside\", 3, \"postgres\", null, " + device_json(c3) + "]");
    EXPECT_EQ(objects[4], "[4, \"outside\", 3, \"postgres\", " + device_json(c3) + ", null]");

    // CSV: a row per field changed, as for a change of the program's own.
    session_result csv = run_on_database(lab.conninfo(), {"history", "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.errors;
    std::vector<std::string> rows = lines_of(read_by_python(csv_reader, csv.output));
    std::vector<std::string> outside;
    for (const std::string& row : rows)
        if (row.find("\t外部修改\t") != std::string::npos)
            outside.push_back(row.substr(row.find("\t外部修改\t")));
    const std::vector<std::string> expected = {"\t外部修改\t2\tC2\t设备名称\t乙\t数字示波器",
                                               "\t外部修改\t2\tC2\t设备价格\t\t630",
                                               "\t外部修改\t3\tC3\t设备编号\t\tC3",
                                               "\t外部修改\t3\tC3\t设备种类\t\t电源",
                                               "\t外部修改\t3\tC3\t设备名称\t\t稳压电源",
                                               "\t外部修改\t3\tC3\t设备价格\t\t88",
                                               "\t外部修改\t3\tC3\t设备购入日期\t\t2021-05",
                                               "\t外部修改\t3\tC3\t是否损坏\t\t-",
                                               "\t外部修改\t3\tC3\t破损耗费\t\t-",
                                               "\t外部修改\t3\tC3\t处理方式\t\t-",
                                               "\t外部修改\t3\tC3\t设备编号\tC3\t",
                                               "\t外部修改\t3\tC3\t设备种类\t电源\t",
                                               "\t外部修改\t3\tC3\t设备名称\t稳压电源\t",
                                               "\t外部修改\t3\tC3\t设备价格\t88\t",
                                               "\t外部修改\t3\tC3\t设备购入日期\t2021-05\t",
                                               "\t外部修改\t3\tC3\t是否损坏\t-\t",
                                               "\t外部修改\t3\tC3\t破损耗费\t-\t",
                                               "\t外部修改\t3\tC3\t处理方式\t-\t"};
    EXPECT_EQ(outside, expected) << csv.output;

    // The table: the same lines, its columns those of the CSV rows.
    session_result table = run_on_database(lab.conninfo(), {"history"});
    ASSERT_EQ(table.status, 0) << table.errors;
    std::vector<std::string> lines = lines_of(table.output);
    ASSERT_EQ(lines.size(), rows.size()) << table.output;
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(words_of(lines[i]), words_of(rows[i])) << lines[i];

    // A device's history is the full history's rows of its position, the SQL's change among them.
    session_result of_c2 = run_on_database(lab.conninfo(), {"history", "C2", "--format", "csv"});
    ASSERT_EQ(of_c2.status, 0) << of_c2.errors;
    std::vector<std::string> c2_rows = {rows[0]};
    for (const std::string& row : rows)
        if (row.find("\t2\tC2\t") != std::string::npos)
            c2_rows.push_back(row);
    EXPECT_EQ(lines_of(read_by_python(csv_reader, of_c2.output)), c2_rows);
    session_result c2_table = run_on_database(lab.conninfo(), {"history", "C2"});
    ASSERT_EQ(c2_table.status, 0) << c2_table.errors;
    for (const std::string& line : lines_of(c2_table.output))
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

}  // namespace
