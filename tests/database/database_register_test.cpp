// The register in a database, against the test server: the tables init makes, values stored as
// typed, what the tables refuse whoever writes them, the rights of a read-only role, and two
// sessions committing at once.
#include "database/server.h"
#include "stores/database/database_register.h"
#include "support/records.h"
#include "support/reasons.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A session on the scratch database, connected and loaded.
struct session {
    database_register db;
    record_list head{};
    explicit session(const std::string& conninfo)
    {
        failure reason;
        EXPECT_EQ(connect_database(conninfo, true, db, reason), register_open::opened) << reason;
        EXPECT_EQ(load_devices(db, head, reason), register_open::opened) << reason;
    }
    ~session()
    {
        disconnect_database(db);
        release_records(&head);
    }
    std::string blocks() const { return blocks_of(head); }
};

// A record of the ten fields given in UTF-8.
node device(const std::vector<std::string>& fields)
{
    // Zeroed first, because the copy fills just the first record_size bytes and whatever node
    // holds beyond them must not be left indeterminate.
    node record{};
    std::memcpy(&record, block(fields).data(), record_size);
    return record;
}

// Commits the change, then takes the changes in as the dialogue does.
commit_result commit_and_take(session& s, change_op op, const device_change& change, failure& reason)
{
    commit_result outcome = commit_database_change(s.db, op, {change}, reason);
    failure why;
    EXPECT_TRUE(take_changes(s.db, s.head, why)) << why;
    return outcome;
}

commit_result add(session& s, const node& record, failure& reason)
{
    return commit_and_take(s, change_op::add, {0, 0, false, &record}, reason);
}

commit_result change_at(session& s, std::int64_t position, const node& record, failure& reason)
{
    return commit_and_take(s, change_op::modify,
                           {position, version_at(s.db, static_cast<std::size_t>(position)), false, &record}, reason);
}

// In column order: num, kind, name, price, buy_time, scrapped, scrap_date, damaged, cost,
// handleway. The tests change single values by index, so 2 is the name, 7 is damaged and 8 is the
// cost.
const std::vector<std::string> microscope = {"A001", "显微镜", "生物显微镜", "1200", "2020-09",
                                             "否",   "-",      "否",         "-",    "-"};

TEST(DatabaseRegister, InitTwiceKeepsTheTablesTheirRowsAndOneSchemaVersion)
{
    REQUIRE_SERVER();
    scratch_database lab;
    {
        session s(lab.conninfo());
        failure reason;
        node record = device(microscope);
        ASSERT_EQ(add(s, record, reason), commit_result::committed) << reason;
        ASSERT_TRUE(init_database(s.db, reason)) << reason;
    }
    EXPECT_EQ(sql_value(lab.conninfo(), "SELECT count(*), max(version) FROM labequip.schema_version"), "1|2");
    EXPECT_EQ(sql_value(lab.conninfo(), "SELECT count(*) FROM devices"), "1");
    EXPECT_EQ(sql_value(lab.conninfo(), "SELECT string_agg(op, ',' ORDER BY id) FROM changes"), "add");
}

TEST(DatabaseRegister, StoresValuesAsTypedWhateverSqlTheyHold)
{
    REQUIRE_SERVER();
    scratch_database lab;
    const std::vector<std::string> values = {"O'Brien", "a\"b;--", "100%_x", "$1$2",   "C:\\d\\",
                                             "');DROP", "\\x41",   "'\\;",   "中文;'", "%s%n"};
    {
        session s(lab.conninfo());
        failure reason;
        node record = device(values);
        ASSERT_EQ(add(s, record, reason), commit_result::committed) << reason;
        EXPECT_EQ(s.blocks(), block(values));
    }
    std::string stored = sql_value(lab.conninfo(), "SELECT concat_ws(E'\\t', num, kind, name, price, buy_time, "
                                                   "scrapped, scrap_date, damaged, cost, handleway) FROM devices");
    std::string typed;
    for (const std::string& v : values)
        typed += (typed.empty() ? "" : "\t") + v;
    EXPECT_EQ(stored, typed);
    session again(lab.conninfo());
    EXPECT_EQ(again.blocks(), block(values));
    EXPECT_EQ(sql_value(lab.conninfo(), "SELECT after[1] || '|' || after[5] FROM changes"), "O'Brien|C:\\d\\");
}

TEST(DatabaseRegister, RefusesFromPlainSqlWhatTheDataFileCouldNotHold)
{
    REQUIRE_SERVER();
    scratch_database lab;
    struct refused_case {
        std::string column;
        std::string value;  // an SQL literal
        std::string reason;
    };
    // Lengths count in GBK bytes, not characters: eight Chinese characters make 16 bytes and three
    // make 6. The emoji has no GBK form at all, so it fails in the conversion and not in a check
    // constraint.
    const refused_case cases[] = {
        {"name", "'生物显微镜八个字'", "violates check constraint \"devices_name_check\""},  // 16 bytes of 14
        {"num", "'1234567890'", "violates check constraint \"devices_num_check\""},
        {"damaged", "'是否是'", "violates check constraint \"devices_damaged_check\""},  // 6 bytes of 4
        {"kind", "'显微镜😀'", "has no equivalent in encoding \"GBK\""},
        {"kind", "'a b'", "violates check constraint \"devices_kind_check\""},
        {"cost", "E'1\\t2'", "violates check constraint \"devices_cost_check\""},
        {"price", "E'\\x1b[2J'", "violates check constraint \"devices_price_check\""},
    };
    std::string columns = "position, num, kind, name, price, buy_time, scrapped, scrap_date, damaged, cost, handleway";
    for (const refused_case& c : cases) {
        std::string values = "1, 'A1', 'k', 'n', 'p', 'b', 's', 'd', '否', 'c', 'h'";
        // A sound device, then the one value set: nothing of it stays.
        std::string sql = "INSERT INTO devices (" + columns + ") VALUES (" + values + "); UPDATE devices SET " +
                          c.column + " = " + c.value + " WHERE position = 1";
        // The explicit transaction is what undoes the sound INSERT when the UPDATE fails: psql
        // stops at the error and COMMIT is not reached. Without it a row at position 1 could
        // remain and make the next case fail for another reason than its own.
        psql_result r = run_psql(lab.conninfo(), "BEGIN; " + sql + "; COMMIT");
        EXPECT_NE(r.status, 0) << c.column << " = " << c.value;
        EXPECT_NE(r.output.find(c.reason), std::string::npos) << c.column << " = " << c.value << ": " << r.output;
    }
    // What fits is taken, and recorded as a change from outside the program.
    psql_result fits = run_psql(lab.conninfo(), "INSERT INTO devices (" + columns +
                                                    ") VALUES (1, '123456789', '十四个字节的种', 'n', 'p', 'b', "
                                                    "'s', 'd', '是否', 'c', '丢弃')");
    // These values sit at or near the limits: nine digits where ten were refused, seven Chinese
    // characters making 14 bytes, and 是否 making 4 bytes in the column that refused 6.
    EXPECT_EQ(fits.status, 0) << fits.output;
    // The row was not written by the program's commit, so its op is outside, under the server user
    // that ran the SQL.
    EXPECT_EQ(sql_value(lab.conninfo(), "SELECT op || ' ' || username || ' ' || position FROM changes"),
              "outside postgres 1");
    // Positions stay dense: no gap, no removal from the middle, no move, no TRUNCATE.
    EXPECT_NE(run_psql(lab.conninfo(), "INSERT INTO devices (" + columns +
                                           ") VALUES (3, 'x', 'k', 'n', 'p', 'b', 's', 'd', 'd', 'c', 'h')")
                  .status,
              0);
    // The one device stands at position 1, so moving it to 2 would leave a gap at 1.
    EXPECT_NE(run_psql(lab.conninfo(), "UPDATE devices SET position = 2").status, 0);
    // Row triggers do not fire on TRUNCATE, so its refusal has to be tried separately from changes
    // to single rows.
    EXPECT_NE(run_psql(lab.conninfo(), "TRUNCATE devices").status, 0);
    EXPECT_EQ(sql_value(lab.conninfo(), "SELECT count(*) FROM devices"), "1");
}

TEST(DatabaseRegister, AReadOnlyRoleReadsAndIsRefusedAChangeWithTheServersReason)
{
    REQUIRE_SERVER();
    scratch_database lab;
    read_only_role reader(lab);
    {
        session keeper(lab.conninfo());
        failure reason;
        node record = device(microscope);
        ASSERT_EQ(add(keeper, record, reason), commit_result::committed) << reason;
    }
    {
        session s(reader.conninfo());
        EXPECT_EQ(s.blocks(), block(microscope));
        failure reason;
        node record = device({"B002", "天平", "电子天平", "300", "2021-01", "否", "-", "否", "-", "-"});
        EXPECT_EQ(add(s, record, reason), commit_result::failed);
        EXPECT_EQ(reason.text.substr(0, 31), "permission denied for function ");
        EXPECT_EQ(change_at(s, 1, record, reason), commit_result::failed);
        EXPECT_EQ(reason.text.substr(0, 31), "permission denied for function ");
        EXPECT_EQ(s.blocks(), block(microscope));
        // Nor may a writer of devices rewrite the history.
        EXPECT_NE(run_psql(reader.conninfo(), "DELETE FROM changes").status, 0);
    }
    EXPECT_EQ(sql_value(lab.conninfo(), "SELECT count(*) FROM changes"), "1");
}

TEST(DatabaseRegister, TwoSessionsSeeEachOthersAddsAndAStaleChangeIsRefused)
{
    REQUIRE_SERVER();
    scratch_database lab;
    session first(lab.conninfo());
    session second(lab.conninfo());
    failure reason;
    node microscope_record = device(microscope);
    ASSERT_EQ(add(first, microscope_record, reason), commit_result::committed) << reason;
    ASSERT_TRUE(take_changes(second.db, second.head, reason)) << reason;
    EXPECT_EQ(second.blocks(), block(microscope));

    // Both change the device; the second read it before the first committed.
    std::vector<std::string> repaired = microscope;
    repaired[7] = "是";
    repaired[8] = "80";
    std::vector<std::string> renamed = microscope;
    renamed[2] = "体视显微镜";
    node repaired_record = device(repaired);
    node renamed_record = device(renamed);
    ASSERT_EQ(change_at(first, 1, repaired_record, reason), commit_result::committed) << reason;
    EXPECT_EQ(change_at(second, 1, renamed_record, reason), commit_result::conflict);
    EXPECT_EQ(second.blocks(), block(repaired));  // the device's new values taken in

    // Adds of both, each committed after the other's was read: both kept, in commit order.
    std::vector<std::string> balance = {"B002", "天平", "电子天平", "300", "2021-01", "否", "-", "否", "-", "-"};
    std::vector<std::string> oven = {"C003", "烘箱", "干燥箱", "900", "2022-05", "否", "-", "否", "-", "-"};
    node balance_record = device(balance);
    node oven_record = device(oven);
    append(&second.head, &oven_record);  // typed into the second session's list
    ASSERT_EQ(add(first, balance_record, reason), commit_result::committed) << reason;
    ASSERT_EQ(add(second, oven_record, reason), commit_result::committed) << reason;
    ASSERT_TRUE(take_changes(first.db, first.head, reason)) << reason;
    std::string expected = block(repaired) + block(balance) + block(oven);
    EXPECT_EQ(first.blocks(), expected);
    EXPECT_EQ(second.blocks(), expected);
    EXPECT_EQ(sql_value(lab.conninfo(), "SELECT string_agg(op || position, ',' ORDER BY id) FROM changes"),
              "add1,modify1,add2,add3");
    release_records(&first.head);
    release_records(&second.head);
}

// The version of the device at position as the database holds it.
std::int64_t version_in(const std::string& conninfo, int position)
{
    return std::stoll(sql_value(conninfo, "SELECT version FROM devices WHERE position = " + std::to_string(position)));
}

// The versions of loaded devices lie beside them in the session's cache; those changed since,
// and those of positions added since, are kept apart. Each is what a change is checked against.
TEST(DatabaseRegister, EachLoadedDevicesVersionIsTheOneItWasLastReadAt)
{
    REQUIRE_SERVER();
    scratch_database lab;
    sql_value(lab.conninfo(),
              "INSERT INTO devices (position, num, kind, name, price, buy_time, scrapped, "
              "scrap_date, damaged, cost, handleway) "
              "SELECT p, 'N' || p, 'k', 'n', 'p', 'b', 's', 'd', 'd', 'c', 'h' FROM generate_series(1, 3) p;"
              "UPDATE devices SET cost = '7' WHERE position = 1");
    session s(lab.conninfo());
    ASSERT_EQ(loaded_count(s.db), 3u);
    EXPECT_EQ(version_at(s.db, 1), version_in(lab.conninfo(), 1));
    EXPECT_EQ(version_at(s.db, 2), version_in(lab.conninfo(), 2));
    std::int64_t second_read = version_at(s.db, 2);

    // Another program changes the second, removes the third and adds one in its place.
    sql_value(lab.conninfo(),
              "UPDATE devices SET cost = '8' WHERE position = 2; DELETE FROM devices WHERE position = 3;"
              "INSERT INTO devices (position, num, kind, name, price, buy_time, scrapped, scrap_date, damaged, "
              "cost, handleway) VALUES (3, 'M', 'k', 'n', 'p', 'b', 's', 'd', 'd', 'c', 'h');"
              "UPDATE devices SET cost = '9' WHERE position = 3; UPDATE devices SET cost = '10' WHERE position = 3");
    failure reason;
    ASSERT_TRUE(take_changes(s.db, s.head, reason)) << reason;
    ASSERT_EQ(loaded_count(s.db), 3u);
    for (int position = 1; position <= 3; ++position)
        EXPECT_EQ(version_at(s.db, position), version_in(lab.conninfo(), position)) << position;

    node record = device({"N2", "k", "n", "p", "b", "s", "d", "d", "11", "h"});
    EXPECT_EQ(commit_database_change(s.db, change_op::modify, {{2, second_read, false, &record}}, reason),
              commit_result::conflict);
    EXPECT_EQ(change_at(s, 2, record, reason), commit_result::committed) << reason;
    EXPECT_EQ(change_at(s, 3, record, reason), commit_result::committed) << reason;
    EXPECT_EQ(sql_value(lab.conninfo(), "SELECT string_agg(cost, ',' ORDER BY position) FROM devices"), "7,11,11");
    for (int position = 1; position <= 3; ++position)
        EXPECT_EQ(version_at(s.db, position), version_in(lab.conninfo(), position)) << position;
    release_records(&s.head);
}

TEST(DatabaseRegister, ChangesMadeBySqlOfAnotherProgramAreTakenIn)
{
    REQUIRE_SERVER();
    scratch_database lab;
    session s(lab.conninfo());
    sql_value(lab.conninfo(),
              "INSERT INTO devices (position, num, kind, name, price, buy_time, scrapped, "
              "scrap_date, damaged, cost, handleway) VALUES "
              "(1, 'A001', '显微镜', '生物显微镜', '1200', '2020-09', '否', '-', '否', '-', '-'), "
              "(2, 'X', 'k', 'n', 'p', 'b', 's', 'd', 'd', 'c', 'h');"
              "UPDATE devices SET cost = '5' WHERE position = 1; DELETE FROM devices WHERE position = 2");
    failure reason;
    ASSERT_TRUE(take_changes(s.db, s.head, reason)) << reason;
    std::vector<std::string> expected = microscope;
    expected[8] = "5";
    EXPECT_EQ(s.blocks(), block(expected));
    EXPECT_EQ(loaded_count(s.db), 1u);
    EXPECT_EQ(version_at(s.db, 1), version_in(lab.conninfo(), 1));
    release_records(&s.head);
}

}  // namespace
