// labequip history and export --as-of, driven through whole runs of the program: a device
// followed across a change of its number, the register rebuilt at every transaction's time, and
// what no rebuild may cross (the journal's start, a change made by another program).
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/journal.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace devices;

namespace {

// One object of the history's JSON, as far as these tests look: its transaction and place.
struct history_object {
    std::string seq;
    std::string time;
    std::string op;
    std::string position;
    std::string line;
};

// The text after "key": up to the next comma or quote (a number, null, or a string's content).
std::string member(const std::string& line, const std::string& key)
{
    std::size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos)
        return "";
    at += key.size() + 3;
    bool quoted = line[at] == '"';
    std::size_t end = line.find_first_of(quoted ? "\"" : ",}", at + (quoted ? 1 : 0));
    return line.substr(at + (quoted ? 1 : 0), end - at - (quoted ? 1 : 0));
}

// The objects of the history's JSON, one per line between the array's brackets.
std::vector<history_object> history_of(const work_folder& folder, std::vector<std::string> arguments = {})
{
    arguments.insert(arguments.begin(), "history");
    arguments.push_back("--format=json");
    session_result result = run_command(folder, arguments);
    EXPECT_EQ(result.status, 0) << result.errors;
    std::vector<history_object> objects;
    std::size_t at = 0;
    while ((at = result.output.find("\n{", at)) != std::string::npos) {
        std::size_t end = result.output.find('\n', at + 1);
        std::string line = result.output.substr(at + 1, end - at - 1);
        if (!line.empty() && line.back() == ',')
            line.pop_back();
        objects.push_back(
            {member(line, "seq"), member(line, "time"), member(line, "op"), member(line, "position"), line});
        at = end;
    }
    EXPECT_EQ(result.output.rfind('[', 0), 0u) << result.output;
    EXPECT_NE(result.output.find("\n]\n"), std::string::npos) << result.output;
    return objects;
}

// The times of the transactions, in order, one per seq.
std::vector<std::string> transaction_times(const std::vector<history_object>& objects)
{
    std::vector<std::string> times;
    std::string last_seq;
    for (const history_object& o : objects)
        if (o.seq != last_seq) {
            times.push_back(o.time);
            last_seq = o.seq;
        }
    return times;
}

std::string exported(const work_folder& folder, std::vector<std::string> more = {})
{
    more.insert(more.begin(), "export");
    session_result result = run_command(folder, more);
    EXPECT_EQ(result.status, 0) << result.errors;
    return result.output;
}

// The register exported as CSV, with one edit made in its text, imported back with --replace.
void replace_edited(const work_folder& folder, const std::string& from, const std::string& to)
{
    std::string csv = exported(folder);
    std::size_t at = csv.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    put_file(folder, "edited.csv", csv.replace(at, from.size(), to));
    session_result result = run_command(folder, {"import", "--replace", "edited.csv"});
    ASSERT_EQ(result.status, 0) << result.errors;
}

TEST(History, ADeviceIsFollowedAcrossAChangeOfItsNumber)
{
    work_folder folder;
    ASSERT_EQ(run_in(folder, G("2\n101 示波器 示波器 3000 2020 否 -\n102 万用表 万用表 150 2021 否 -\n0\n0\n")).status,
              0);
    replace_edited(folder, "\r\n101,", "\r\n301,");
    replace_edited(folder, "301,示波器,示波器", "301,示波器,数字示波器");
    // Two repairs: each Cost_handleway pass a transaction of its own.
    ASSERT_EQ(run_in(folder, G("5\n301\n1\n是 120 报修\n2\n否 0 修好\n0\n0\n")).status, 0);

    std::vector<history_object> all = history_of(folder);
    ASSERT_EQ(all.size(), 6u);
    std::vector<std::pair<std::string, std::string>> seen;  // op and position of each object
    for (const history_object& o : all)
        seen.emplace_back(o.op, o.position);
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, std::string>>{
                  {"add", "1"}, {"add", "2"}, {"replace", "1"}, {"replace", "1"}, {"damage", "1"}, {"damage", "1"}}));
    // Its history under the new number and under the old one is every record of its position.
    for (std::string number : {"301", "101"}) {
        std::vector<history_object> device = history_of(folder, {number});
        ASSERT_EQ(device.size(), 5u) << number;
        for (std::size_t i = 0; i < device.size(); ++i)
            EXPECT_EQ(device[i].line, all[i == 0 ? 0 : i + 1].line) << number << " " << i;
    }
    EXPECT_NE(all[4].line.find("\"cost\":\"120\",\"handleway\":\"报修\"}}"), std::string::npos) << all[4].line;
    std::vector<history_object> other = history_of(folder, {"102"});
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].line, all[1].line);
    EXPECT_TRUE(history_of(folder, {"999"}).empty());
    EXPECT_NE(all[2].line.find("\"before\":{\"num\":\"101\""), std::string::npos) << all[2].line;
    EXPECT_NE(all[2].line.find("\"after\":{\"num\":\"301\""), std::string::npos) << all[2].line;
}

TEST(History, ExportAsOfEachTransactionsTimeIsTheRegisterThen)
{
    work_folder folder;
    put_file(folder, "three.csv", G("num,kind,name\r\n101,示波器,示波器\r\n102,万用表,万用表\r\n103,电源,电源\r\n"));
    put_file(folder, "more.csv", G("num,name\r\n211,a\r\n212,b\r\n"));
    put_file(folder, "fewer.csv", G("num,name\r\n101,新示波器\r\n"));
    std::vector<std::string> then;  // the register's export after each transaction
    auto after = [&](const session_result& result) {
        ASSERT_EQ(result.status, 0) << result.errors;
        then.push_back(exported(folder));
    };
    after(run_command(folder, {"import", "--replace", "three.csv"}));
    after(run_in(folder, add_one));
    after(run_command(folder, {"import", "more.csv"}));
    after(run_command(folder, {"import", "--replace", "fewer.csv"}));  // positions removed
    after(run_in(folder, G("2\n301 示波器 示波器 3000 2020 否 -\n0\n0\n")));

    std::vector<std::string> times = transaction_times(history_of(folder));
    ASSERT_EQ(times.size(), then.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(exported(folder, {"--as-of", times[i]}), then[i]) << times[i];
    // A date is the end of that day: today's holds every transaction.
    EXPECT_EQ(exported(folder, {"--as-of", "2999-12-31"}), then.back());

    // Before the first transaction the journal knows nothing: refused, naming its first time.
    session_result early = run_command(folder, {"export", "--as-of", "2000-01-01", "--output", "old.csv"});
    EXPECT_EQ(early.status, 1);
    EXPECT_EQ(early.output, "");
    EXPECT_NE(early.errors.find(G(times[0])), std::string::npos) << early.errors;
    EXPECT_FALSE(file_in(folder, "old.csv"));
}

TEST(History, AsOfIsRefusedAcrossAChangeFromOutsideRecordedOrNot)
{
    work_folder folder;
    put_file(folder, "one.csv", G("num,name\r\n101,示波器\r\n"));
    ASSERT_EQ(run_command(folder, {"import", "--replace", "one.csv"}).status, 0);
    std::string first = transaction_times(history_of(folder)).at(0);

    // Another program writes the register: the journal no longer tells what it held before.
    folder.put_data(block(scope) + block(meter));
    std::string written_outside = exported(folder);
    for (int recorded = 0; recorded < 2; ++recorded) {
        std::vector<history_object> objects = history_of(folder);
        ASSERT_EQ(objects.size(), 2u + recorded) << recorded;
        EXPECT_EQ(objects[1].op, "outside") << recorded;
        EXPECT_EQ(objects[1].position, "null") << recorded;
        EXPECT_NE(objects[1].line.find("\"before\":null,\"after\":null"), std::string::npos) << recorded;
        std::string outside = objects[1].time;

        session_result refused = run_command(folder, {"export", "--as-of", first});
        EXPECT_EQ(refused.status, 1) << recorded;
        EXPECT_EQ(refused.output, "") << recorded;
        EXPECT_NE(refused.errors.find(G(outside)), std::string::npos) << recorded << ": " << refused.errors;
        EXPECT_EQ(exported(folder, {"--as-of", outside}), written_outside) << recorded;
        if (recorded == 0) {
            // The next commit records the change, as a transaction of its own before the commit's.
            put_file(folder, "two.csv", G("num,name\r\n201,万用表\r\n"));
            ASSERT_EQ(run_command(folder, {"import", "two.csv"}).status, 0);
            EXPECT_NE(exported(folder), written_outside);
        }
    }
}

// The register of four devices added, the journal's third entry (A2's transaction) damaged.
void damage_second_transaction(const work_folder& folder)
{
    ASSERT_EQ(run_in(folder, G(four_devices_added)).status, 0);
    std::string journal = file_in(folder, journal_name()).value();
    std::size_t at = entry_offsets(journal).at(2);
    journal[at + entry_size_at(journal, at) / 2] ^= 0x5A;
    put_file(folder, journal_name(), journal);
}

TEST(History, ShowsADamagedEntryInItsPlaceWithTheTransactionsOnBothSides)
{
    work_folder folder;
    damage_second_transaction(folder);

    std::vector<history_object> objects = history_of(folder);
    std::vector<std::pair<std::string, std::string>> seen;  // op and position of each object
    for (const history_object& o : objects)
        seen.emplace_back(o.op, o.position);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"add", "1"}, {"damaged", "null"}, {"add", "3"}, {"add", "4"}}));
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[1].line,
              "{\"seq\":null,\"time\":null,\"user\":null,\"op\":\"damaged\",\"position\":null,\"before\":null,"
              "\"after\":null}");

    session_result csv = run_command(folder, {"history", "--format", "csv"});
    EXPECT_EQ(csv.status, 0);
    std::vector<std::string> rows = lines_of(csv.output);
    ASSERT_EQ(rows.size(), 1u + 10 + 1 + 10 + 10);  // the header, a line per field of each device added
    EXPECT_NE(rows[10].find(",A1,处理方式,,-"), std::string::npos) << rows[10];
    EXPECT_EQ(rows[11], ",,已损坏,,,,,\r");
    EXPECT_NE(rows[12].find(",A3,设备编号,,A3"), std::string::npos) << rows[12];

    session_result table = run_command(folder, {"history"});
    EXPECT_EQ(table.status, 0);
    std::vector<std::string> lines = lines_of(table.output);
    ASSERT_EQ(lines.size(), 1u + 10 + 1 + 10 + 10);
    EXPECT_EQ(lines[11].find_first_not_of(' '), lines[0].find(G("操作")));
    EXPECT_EQ(lines[11].substr(lines[11].find_first_not_of(' ')), G("已损坏"));
    EXPECT_NE(lines[12].find(G("A3         设备编号")), std::string::npos) << lines[12];
    // A device's history shows it too: it may have been any device's.
    EXPECT_EQ(history_of(folder, {"A4"}).size(), 2u);
}

TEST(History, AsOfIsRefusedAcrossADamagedEntry)
{
    work_folder folder;
    damage_second_transaction(folder);
    std::vector<std::string> times = transaction_times(history_of(folder));  // A1, the damaged, A3, A4
    ASSERT_EQ(times.size(), 4u);

    session_result refused = run_command(folder, {"export", "--as-of", times[0], "--output", "then.csv"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "");
    EXPECT_NE(refused.errors.find(G("的日志中有损坏的记录,日志不能越过它倒推,最早可导出 " + times[2])),
              std::string::npos)
        << refused.errors;
    EXPECT_FALSE(file_in(folder, "then.csv"));
    // From the transaction after it on, the register is known again.
    std::string then = exported(folder, {"--as-of", times[2]});
    EXPECT_NE(then.find("\r\nA3,"), std::string::npos) << then;
    EXPECT_EQ(then.find("\r\nA4,"), std::string::npos) << then;
}

TEST(History, ARegisterWithNoJournalHasAnEmptyHistory)
{
    const std::string table_heading =
        "时间" + std::string(25 - 4 + 2, ' ') + "用户  操作      位置  设备编号   字段          原值            新值\n";
    for (bool present : {false, true}) {
        work_folder folder;
        if (present)
            folder.put_data(block(scope));
        session_result table = run_command(folder, {"history"});
        EXPECT_EQ(table.status, 0) << table.errors;
        EXPECT_EQ(table.output, G(table_heading)) << present;
        session_result json = run_command(folder, {"history", "101", "--format", "json"});
        EXPECT_EQ(json.status, 0) << json.errors;
        EXPECT_EQ(json.output, "[\n]\n") << present;
        session_result csv = run_command(folder, {"history", "--format", "csv"});
        EXPECT_EQ(csv.output, "\xEF\xBB\xBF时间,用户,操作,位置,设备编号,字段,原值,新值\r\n") << present;
        EXPECT_EQ(csv.errors, "") << present;
        session_result as_of = run_command(folder, {"export", "--as-of", "2026-03-01"});
        EXPECT_EQ(as_of.status, 1) << present;
        EXPECT_EQ(as_of.output, "") << present;
        EXPECT_EQ(folder.data(), present ? std::optional<std::string>(block(scope)) : std::nullopt);
    }
}

TEST(History, AMalformedTimeIsAUsageError)
{
    work_folder folder;
    for (std::vector<std::string> arguments : {std::vector<std::string>{"history", "--since", "last week"},
                                               {"history", "--until", "2026-02-30"},
                                               {"export", "--as-of", "2026-03-01T10:00"}}) {
        session_result result = run_command(folder, arguments);
        EXPECT_EQ(result.status, 2) << arguments[2];
        EXPECT_EQ(result.output, "") << arguments[2];
        EXPECT_NE(result.errors.find(G("不是时间")), std::string::npos) << result.errors;
        EXPECT_NE(result.errors.find(G("用法: labequip")), std::string::npos) << result.errors;
    }
}

}  // namespace
