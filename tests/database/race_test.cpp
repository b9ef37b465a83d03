// Changes that meet in the database: two imports at once, an import beside a dialogue's add, and a
// pass onto a position whose device was removed and another put there. Another session holds
// the devices table's lock while the imports start, so that each has read the register before
// the other commits.
#include "database/server.h"
#include "stores/database/database_register.h"
#include "support/fixtures.h"
#include "support/records.h"
#include "support/session.h"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace devices;

namespace {

// A session of another program of the department holding the devices table's lock, as a
// writer holds it until it commits.
struct table_held {
    PGconn* connection;
    explicit table_held(const std::string& conninfo) : connection(PQconnectdb(conninfo.c_str()))
    {
        PGresult* r = PQexec(connection, "BEGIN; LOCK TABLE labequip.devices IN SHARE ROW EXCLUSIVE MODE");
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(connection);
        PQclear(r);
    }
    ~table_held() { PQfinish(connection); }
    void run(const char* sql)
    {
        PGresult* r = PQexec(connection, sql);
        EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
            << sql << ": " << PQerrorMessage(connection);
        PQclear(r);
    }
};

// Waits until count sessions wait for the devices table's lock (at most half a minute).
void wait_for_waiters(const std::string& conninfo, int count)
{
    const std::string waiting = "SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = "
                                "'labequip.devices'::regclass";
    for (int tries = 0; tries < 300; ++tries) {
        if (sql_value(conninfo, waiting) == std::to_string(count))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "no " << count << " sessions came to wait for the table";
}

// Runs the imports of the files at once, as the roles of conninfos, while another session holds
// the table; it then runs then_sql and commits. Returns each import's session.
std::vector<session_result> imports_at_once(const std::string& owner, const std::vector<std::string>& conninfos,
                                            const std::vector<std::string>& files, const char* then_sql = nullptr)
{
    std::vector<session_result> results(files.size());
    std::vector<std::thread> imports;
    {
        table_held other(owner);
        for (std::size_t i = 0; i < files.size(); ++i)
            imports.emplace_back([&, i] { results[i] = run_on_database(conninfos[i], {"import", "-"}, files[i]); });
        wait_for_waiters(owner, static_cast<int>(files.size()));
        if (then_sql != nullptr)
            other.run(then_sql);
        other.run("COMMIT");
    }
    for (std::thread& t : imports)
        t.join();
    return results;
}

// Whether no number is held twice, and how many devices there are.
std::string numbers_and_count(const std::string& conninfo)
{
    return sql_value(conninfo, "SELECT count(DISTINCT num) = count(*), count(*) FROM labequip.devices");
}

// What an import reports of its devices, the register's count at its commit included.
std::string added(int devices, int held)
{
    return "已添加 " + std::to_string(devices) + " 台设备,登记册现有 " + std::to_string(held) + " 台设备";
}

TEST(DatabaseRace, TwoImportsOfTheSameNumbersAtOnceAddThemOnce)
{
    REQUIRE_SERVER();
    scratch_database race;
    member_role alice(race, "_alice");
    member_role bob(race, "_bob");
    const std::string small = "设备编号,设备种类\nR1,a\nR2,b\n";
    std::vector<session_result> r =
        imports_at_once(race.conninfo(), {alice.conninfo(), bob.conninfo()}, {small, small});
    EXPECT_EQ(r[0].status + r[1].status, 1) << r[0].errors << r[1].errors;
    const session_result& refused = r[0].status == 1 ? r[0] : r[1];
    const session_result& done = r[0].status == 1 ? r[1] : r[0];
    EXPECT_NE(refused.errors.find("编号 R1 已在登记册中"), std::string::npos) << refused.errors;
    EXPECT_NE(done.output.find(added(2, 2)), std::string::npos) << done.output;
    EXPECT_EQ(numbers_and_count(race.conninfo()), "t|2");
}

TEST(DatabaseRace, TwoImportsAtOnceEachReportTheCountTheTableHeldAtTheirCommit)
{
    REQUIRE_SERVER();
    scratch_database race;
    put_devices(race.conninfo(), block(scope));
    member_role alice(race, "_alice");
    member_role bob(race, "_bob");
    std::vector<session_result> r = imports_at_once(race.conninfo(), {alice.conninfo(), bob.conninfo()},
                                                    {"设备编号\nA1\nA2\n", "设备编号\nB1\nB2\nB3\n"});
    ASSERT_EQ(r[0].status, 0) << r[0].errors;
    ASSERT_EQ(r[1].status, 0) << r[1].errors;
    bool alice_first = r[0].output.find(added(2, 3)) != std::string::npos;
    EXPECT_NE(r[0].output.find(added(2, alice_first ? 3 : 6)), std::string::npos) << r[0].output;
    EXPECT_NE(r[1].output.find(added(3, alice_first ? 6 : 4)), std::string::npos) << r[1].output;
    EXPECT_EQ(numbers_and_count(race.conninfo()), "t|6");
}

TEST(DatabaseRace, AnImportCommittedAfterADialoguesAddOfItsNumberIsRefused)
{
    REQUIRE_SERVER();
    scratch_database race;
    member_role bob(race, "_bob");
    // The add the dialogue makes, through the same function, committed while the import waits.
    const char* dialogue_add = "SELECT labequip.append_devices('add', ARRAY['R2'], ARRAY['k'], ARRAY['n'], "
                               "ARRAY['1'], ARRAY['b'], ARRAY['s'], ARRAY['d'], ARRAY['d'], ARRAY['c'], ARRAY['h'])";
    std::vector<session_result> r =
        imports_at_once(race.conninfo(), {bob.conninfo()}, {"设备编号\nR1\nR2\n"}, dialogue_add);
    EXPECT_EQ(r[0].status, 1) << r[0].output;
    EXPECT_NE(r[0].errors.find("编号 R2 已在登记册中"), std::string::npos) << r[0].errors;
    EXPECT_EQ(numbers_and_count(race.conninfo()), "t|1");
    // The dialogue's add itself still takes a number in use, as it always has.
    EXPECT_EQ(run_psql(bob.conninfo(), dialogue_add).status, 0);
}

TEST(DatabaseRace, APassOntoAPositionWhoseDeviceWasRemovedAndAnotherPutThereIsRefused)
{
    REQUIRE_SERVER();
    scratch_database lab;
    put_devices(lab.conninfo(), block(scope) + block(meter));
    member_role bob(lab);
    database_register db;
    record_list head{};
    failure reason;
    ASSERT_EQ(connect_database(bob.conninfo(), true, db, reason), register_open::opened) << reason.text;
    ASSERT_EQ(load_devices(db, head, reason), register_open::opened) << reason.text;
    std::int64_t read = version_at(db, 2);
    // Meanwhile the second device is removed and another put at its position, its version new.
    sql_value(lab.conninfo(), "BEGIN; DELETE FROM devices WHERE position = 2; INSERT INTO devices (position, num, "
                              "kind, name, price, buy_time, scrapped, scrap_date, damaged, cost, handleway) VALUES "
                              "(2, 'Z9', 'k', '新设备', '1', 'b', 's', 'd', 'd', 'c', 'h'); COMMIT");
    node record{};
    std::memcpy(&record, block(meter).data(), record_size);
    EXPECT_EQ(commit_database_change(db, change_op::modify, {{2, read, false, &record}}, reason),
              commit_result::conflict);
    disconnect_database(db);
    release_records(&head);
    EXPECT_EQ(sql_value(lab.conninfo(), "SELECT num FROM devices WHERE position = 2"), "Z9");
}

}  // namespace
