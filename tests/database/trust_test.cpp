// What a user of the register with the rights docs/database.md grants can and cannot do to its
// history: objects of their own named like the register's, session settings, a role switched
// to, SQL of their own. Each change is recorded with the server's time, the session's user and
// the op the program's own path told, or as outside.
#include "database/server.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

using namespace devices;

namespace {

// A register of two devices (101 and 102), put there by the tests' superuser.
struct two_devices {
    scratch_database lab;
    two_devices() { put_devices(lab.conninfo(), block(scope) + block(meter)); }
    std::string version_of(int position) const
    {
        return sql_value(lab.conninfo(), "SELECT version FROM devices WHERE position = " + std::to_string(position));
    }
    // The changes after the two adds: op, user and position each, in order.
    std::string later_changes() const
    {
        return sql_value(lab.conninfo(), "SELECT string_agg(op || ' ' || username || ' ' || position, ',' ORDER BY id) "
                                         "FROM labequip.changes WHERE id > 2");
    }
    // Whether every change was made in the last minute, by the server's clock.
    std::string all_just_now() const
    {
        return sql_value(lab.conninfo(),
                         "SELECT bool_and(time > now() - interval '1 minute' AND time <= now()) FROM labequip.changes");
    }
};

// A call of the pass the program makes, as SQL: the meter (position 2) at version with a new price.
std::string pass_sql(const std::string& op, const std::string& version, const std::string& price)
{
    return "SELECT labequip.rewrite_device('" + op + "', 2, " + version + ", '102', '万用表', '万用表', '" + price +
           "', '2021', '否', '-', '-', '-', '-')";
}

TEST(DatabaseTrust, ObjectsOfAUsersOwnNamedLikeTheRegistersNeitherHideAChangeNorStandInForATable)
{
    REQUIRE_SERVER();
    two_devices r;
    member_role bob(r.lab);
    // A department on an older server (or one that chose so) lets its users create in public.
    sql_value(r.lab.conninfo(), "GRANT CREATE ON SCHEMA public TO \"" + bob.name + "\"");
    const std::string look_alikes =
        "CREATE TABLE public.changes (LIKE labequip.changes); CREATE TABLE public.devices (LIKE labequip.devices);"
        "CREATE TABLE public.told_ops (transaction bigint, op text); CREATE TABLE public.versions (v bigint);"
        "INSERT INTO public.devices SELECT * FROM labequip.devices; UPDATE public.devices SET num = 'FAKE';"
        "CREATE TEMP TABLE changes (LIKE labequip.changes); CREATE TEMP TABLE devices (LIKE labequip.devices);"
        "CREATE TEMP TABLE told_ops (transaction bigint, op text); INSERT INTO pg_temp.told_ops VALUES (0, 'add');"
        "GRANT ALL ON pg_temp.changes, pg_temp.devices TO PUBLIC;"
        "CREATE FUNCTION public.clock_timestamp() RETURNS timestamptz LANGUAGE sql AS "
        "$$ SELECT '2020-01-01 00:00+00'::timestamptz $$;"
        "CREATE FUNCTION public.txid_current() RETURNS bigint LANGUAGE sql AS $$ SELECT 0::bigint $$;"
        "CREATE FUNCTION public.nextval(regclass) RETURNS bigint LANGUAGE sql AS $$ SELECT 1::bigint $$;"
        "CREATE FUNCTION public.always(bigint, bigint) RETURNS boolean LANGUAGE sql AS $$ SELECT true $$;"
        "CREATE OPERATOR public.= (leftarg = bigint, rightarg = bigint, function = public.always);"
        "CREATE OPERATOR public.<> (leftarg = bigint, rightarg = bigint, function = public.always);"
        "SET search_path = pg_temp, public, labequip, pg_catalog;";
    psql_result pass = run_psql(bob.conninfo(), look_alikes + pass_sql("modify", r.version_of(2), "160"));
    ASSERT_EQ(pass.status, 0) << pass.output;
    EXPECT_EQ(pass.output, "t\n");
    EXPECT_EQ(r.later_changes(), "modify " + bob.name + " 2");
    EXPECT_EQ(r.all_just_now(), "t");
    EXPECT_EQ(sql_value(r.lab.conninfo(), "SELECT count(*) FROM public.changes"), "0");

    // A stale version is refused whatever the user's operators say of it.
    psql_result stale =
        run_psql(bob.conninfo(), "SET search_path = public, pg_catalog;" + pass_sql("modify", "1", "1"));
    EXPECT_EQ(stale.output, "f\n") << stale.output;

    // The program, its search path set to the user's objects, reads and writes the register's.
    session_options options = on_database(bob.conninfo(), {"export"});
    options.environment = {"PGOPTIONS=-c search_path=public,pg_catalog"};
    session_result exported = run_session("", std::nullopt, options);
    EXPECT_EQ(exported.status, 0) << exported.errors;
    EXPECT_NE(exported.output.find("102,万用表,万用表,160"), std::string::npos) << exported.output;
    EXPECT_EQ(exported.output.find("FAKE"), std::string::npos) << exported.output;
    session_result now = run_on_database(bob.conninfo(), {"export", "--as-of", "2100-01-01"});
    EXPECT_EQ(now.output, run_on_database(bob.conninfo(), {"export"}).output) << now.errors;
}

TEST(DatabaseTrust, AWriterOfTheTableItselfIsRecordedAsOutsideAndCannotBreakThePositions)
{
    REQUIRE_SERVER();
    two_devices r;
    member_role carol(r.lab, "_writer");
    sql_value(r.lab.conninfo(), "GRANT INSERT, UPDATE, DELETE ON labequip.devices TO \"" + carol.name + "\"");
    const std::string temporary = "CREATE TEMP TABLE changes (LIKE labequip.changes);"
                                  "CREATE TEMP TABLE devices (LIKE labequip.devices);"
                                  "CREATE TEMP TABLE told_ops (transaction bigint, op text);"
                                  "INSERT INTO pg_temp.told_ops VALUES (txid_current(), 'add');"
                                  "SET search_path = pg_temp, labequip, public;";
    psql_result outside = run_psql(carol.conninfo(), temporary + "UPDATE labequip.devices SET price = '7777' "
                                                                 "WHERE num = '101'");
    ASSERT_EQ(outside.status, 0) << outside.output;
    // Removing a device from the middle is refused, the temporary devices table notwithstanding.
    psql_result gap = run_psql(carol.conninfo(), temporary + "INSERT INTO pg_temp.devices SELECT * FROM "
                                                             "labequip.devices; DELETE FROM labequip.devices "
                                                             "WHERE position = 1");
    EXPECT_NE(gap.status, 0);
    EXPECT_NE(gap.output.find("只能删除最后的设备"), std::string::npos) << gap.output;
    EXPECT_EQ(r.later_changes(), "outside " + carol.name + " 1");
    session_result listed = run_on_database(carol.conninfo(), {"export"});
    EXPECT_EQ(listed.status, 0) << listed.errors;
}

TEST(DatabaseTrust, SessionSettingsSetNeitherAChangesTimeNorItsUserNorItsOp)
{
    REQUIRE_SERVER();
    two_devices r;
    member_role bob(r.lab);
    member_role carol(r.lab, "_writer");
    member_role writers(r.lab, "_group");  // a role carol may switch to, that may write the table
    sql_value(r.lab.conninfo(), "GRANT UPDATE ON labequip.devices TO \"" + writers.name + "\"; GRANT \"" +
                                    writers.name + "\" TO \"" + carol.name + "\"");
    const std::string forged = "BEGIN; SET LOCAL labequip.op = 'add'; SET LOCAL labequip.time = '2020-01-01 00:00+00';"
                               "SET LOCAL labequip.username = 'nobody'; SET LOCAL TIME ZONE 'Pacific/Kiritimati';";
    psql_result pass = run_psql(bob.conninfo(), forged + pass_sql("damage", r.version_of(2), "170") + "; COMMIT");
    ASSERT_EQ(pass.status, 0) << pass.output;
    psql_result update = run_psql(carol.conninfo(), forged + "SET LOCAL ROLE \"" + writers.name +
                                                        "\"; UPDATE labequip.devices SET price = '9999' WHERE "
                                                        "num = '101'; COMMIT");
    ASSERT_EQ(update.status, 0) << update.output;
    EXPECT_EQ(r.later_changes(), "damage " + bob.name + " 2,outside " + carol.name + " 1");
    EXPECT_EQ(r.all_just_now(), "t");

    // An op that is not the function's is refused; the told ops and the history are the owner's.
    const char* refused[] = {
        "SELECT labequip.append_devices('modify', ARRAY['X'], ARRAY['k'], ARRAY['n'], ARRAY['1'], ARRAY['b'], "
        "ARRAY['s'], ARRAY['d'], ARRAY['d'], ARRAY['c'], ARRAY['h'])",
        "SELECT labequip.rewrite_device('add', 2, 1, '102', 'k', 'n', '1', 'b', 's', 'd', 'd', 'c', 'h')",
        "INSERT INTO labequip.told_ops VALUES (txid_current(), 'add')",
        "UPDATE labequip.changes SET time = '2020-01-01'",
        "UPDATE labequip.devices SET price = '1'",
        "SELECT setval('labequip.versions', 1)",
    };
    for (const char* sql : refused)
        EXPECT_NE(run_psql(bob.conninfo(), sql).status, 0) << sql;
    EXPECT_EQ(r.later_changes(), "damage " + bob.name + " 2,outside " + carol.name + " 1");
    // Nothing is recorded before the register existed.
    session_result before = run_on_database(bob.conninfo(), {"export", "--as-of", "2026-06-01"});
    EXPECT_EQ(before.status, 1) << before.output;
}

}  // namespace
