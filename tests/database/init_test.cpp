// init on a database as a department finds it: another program's tables of the register's names,
// a schema of the register's name that is not one, a role that does not own the register, and a
// register of the first version, its tables in public, moved into the register's schema.
#include "database/server.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace devices;

namespace {

// A role that owns the scratch database (and so may make its schema), not a superuser.
struct database_owner {
    // Only a reference is held, so the scratch database must outlive this object. The tests
    // declare the database first, and reverse destruction then drops the role while its database
    // still exists.
    const scratch_database& database;
    std::string name;
    // PostgreSQL keeps 63 bytes of an identifier. Cutting the database's name to 50 and adding the
    // 6 of "_owner" gives at most 56, so the suffix that tells this role from others is not lost.
    explicit database_owner(const scratch_database& of) : database(of), name(of.name.substr(0, 50) + "_owner")
    {
        // Roles belong to the whole server, not to one database, so one left by an interrupted run
        // could still be there and is dropped before the new one is made.
        sql_value(of.conninfo(), "DROP ROLE IF EXISTS \"" + name + "\"; CREATE ROLE \"" + name +
                                     "\" LOGIN; ALTER DATABASE \"" + of.name + "\" OWNER TO \"" + name + "\"");
    }
    ~database_owner()
    {
        // The order matters: DROP ROLE refuses a role that still owns or was granted something.
        // The database goes back to postgres first, then DROP OWNED removes what the role made
        // inside it, and only then can the role go.
        sql_value(database.conninfo(), "ALTER DATABASE \"" + database.name + "\" OWNER TO postgres; DROP OWNED BY \"" +
                                           name + "\"; DROP ROLE \"" + name + "\"");
    }
    std::string conninfo() const { return database.conninfo(name); }
};

// The SQL of a register of the first version (tests/database/register_v1.sql).
std::string first_version_sql()
{
    std::string script = LABEQUIP_SERVER_SCRIPT;
    // The SQL file lies beside the server script, so the script's path is cut at its last slash
    // and the file's name put in its place.
    std::ifstream in(script.substr(0, script.rfind('/')) + "/register_v1.sql");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DatabaseInit, LeavesAnotherProgramsDevicesTableWorkingAsItWas)
{
    REQUIRE_SERVER();
    // Bare, because the other program's table has to be there before init first runs.
    scratch_database foreign(true);
    database_owner alice(foreign);
    sql_value(alice.conninfo(), "CREATE TABLE public.devices (id int PRIMARY KEY, note text);"
                                "INSERT INTO public.devices VALUES (1, 'x')");
    // The first run makes the register and the second finds it already made; neither may touch the
    // table in public.
    for (int run = 0; run < 2; ++run) {
        session_result init = run_on_database(alice.conninfo(), {"init"});
        EXPECT_EQ(init.status, 0) << init.errors;
    }
    EXPECT_EQ(run_psql(alice.conninfo(), "INSERT INTO public.devices VALUES (2, 'y')").status, 0);
    // Each row is its id joined to its note, so the row from before init and the one inserted
    // after it give 1x and 2y.
    EXPECT_EQ(sql_value(alice.conninfo(), "SELECT string_agg(id || note, ',' ORDER BY id) FROM public.devices"),
              "1x,2y");
    EXPECT_EQ(sql_value(alice.conninfo(), "SELECT count(*) FROM pg_trigger WHERE tgrelid = 'public.devices'::regclass"),
              "0");
    // The import names no schema, so this shows which devices table the program writes to: had A1
    // gone to the one in public, the count below would be 3.
    session_result added = run_on_database(alice.conninfo(), {"import", "-"}, "设备编号\nA1\n");
    EXPECT_EQ(added.status, 0) << added.errors;
    EXPECT_EQ(sql_value(alice.conninfo(), "SELECT count(*) FROM public.devices"), "2");
}

TEST(DatabaseInit, RunAgainChangesNothing)
{
    REQUIRE_SERVER();
    scratch_database lab(true);
    database_owner alice(lab);
    ASSERT_EQ(run_on_database(alice.conninfo(), {"init"}).status, 0);
    // A function dropped and made again gets a new oid, and one replaced in place keeps its oid
    // but gets a new xmin, the transaction that wrote its row. Joining both catches either, even
    // when the function's text is the same.
    const std::string made = "SELECT string_agg(oid::text || xmin::text, ',' ORDER BY oid) FROM pg_proc WHERE "
                             "pronamespace = 'labequip'::regnamespace";
    std::string before = sql_value(lab.conninfo(), made);
    session_result again = run_on_database(alice.conninfo(), {"init"});
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(sql_value(lab.conninfo(), made), before);
}

TEST(DatabaseInit, RefusesASchemaOfTheRegistersNameThatIsNotOneAndARoleThatDoesNotOwnIt)
{
    REQUIRE_SERVER();
    scratch_database other(true);
    database_owner alice(other);
    sql_value(alice.conninfo(), "CREATE SCHEMA labequip; CREATE TABLE labequip.devices (id int)");
    session_result refused = run_on_database(alice.conninfo(), {"init"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.errors.find("已有名为 labequip 的模式,但它不是登记册的"), std::string::npos) << refused.errors;
    // The table has no key and so no index, which makes it the schema's single pg_class entry. A
    // count of 1 therefore shows that init refused before making anything there.
    EXPECT_EQ(
        sql_value(alice.conninfo(), "SELECT count(*) FROM pg_class WHERE relnamespace = 'labequip'::regnamespace"),
        "1");

    scratch_database lab(true);
    database_owner owner(lab);
    ASSERT_EQ(run_on_database(owner.conninfo(), {"init"}).status, 0);
    // These roles can be made only after init has succeeded, since their constructors grant rights
    // on the register's tables and functions.
    member_role bob(lab);
    read_only_role auditor(lab);
    for (const std::string& role : {bob.conninfo(), auditor.conninfo()}) {
        session_result not_owner = run_on_database(role, {"init"});
        EXPECT_EQ(not_owner.status, 1);
        EXPECT_NE(not_owner.errors.find("不是它的所有者;init 只能由所有者运行"), std::string::npos) << not_owner.errors;
    }
    scratch_database fresh(true);
    const std::string carol = fresh.name.substr(0, 50) + "_carol";  // granted nothing there
    sql_value(fresh.conninfo(), "CREATE ROLE \"" + carol + "\" LOGIN");
    // By default PostgreSQL lets a new role connect to a database but not create schemas in it, so
    // init gets as far as making the schema and fails there. The role owns nothing, so a plain
    // DROP ROLE is enough, and it runs before the checks.
    session_result may_not = run_on_database(fresh.conninfo(carol), {"init"});
    sql_value(fresh.conninfo(), "DROP ROLE \"" + carol + "\"");
    EXPECT_EQ(may_not.status, 1);
    EXPECT_NE(may_not.errors.find("不能在数据库“" + fresh.name + "”中建立模式"), std::string::npos) << may_not.errors;
}

TEST(DatabaseInit, MovesARegisterOfTheFirstVersionIntoItsSchemaKeepingEveryChange)
{
    REQUIRE_SERVER();
    scratch_database lab(true);
    database_owner alice(lab);
    sql_value(alice.conninfo(), first_version_sql());
    const std::string columns = "position, num, kind, name, price, buy_time, scrapped, scrap_date, damaged, cost, "
                                "handleway";
    // The third argument of set_config makes the setting last only until COMMIT. The three inserts
    // are thus recorded as import, while the UPDATE and DELETE after it are recorded as outside,
    // which the list at the end of the test relies on.
    sql_value(alice.conninfo(),
              "BEGIN; SELECT set_config('labequip.op', 'import', true); INSERT INTO public.devices (" + columns +
                  ") VALUES (1, '101', 'k', 'n', '1', 'b', 's', 'd', 'd', 'c', 'h'), "
                  "(2, '102', 'k', 'n', '1', 'b', 's', 'd', 'd', 'c', 'h'), "
                  "(3, '103', 'k', 'n', '1', 'b', 's', 'd', 'd', 'c', 'h'); COMMIT;"
                  "UPDATE public.devices SET cost = '5' WHERE position = 2; DELETE FROM public.devices WHERE "
                  "position = 3");
    // concat_ws skips nulls, so a change lacking a before or an after still gives its other
    // columns; joining with || would make the whole row null and drop it from the comparison.
    const std::string history = "SELECT string_agg(concat_ws(' ', id, transaction, time, username, op, position, "
                                "before, after, version), ';' ORDER BY id) FROM ";
    std::string before = sql_value(alice.conninfo(), history + "public.changes");

    session_result not_yet = run_on_database(alice.conninfo(), {"export"});
    EXPECT_EQ(not_yet.status, 1);
    EXPECT_NE(not_yet.errors.find("请先由它的所有者运行 init"), std::string::npos) << not_yet.errors;

    session_result init = run_on_database(alice.conninfo(), {"init"});
    ASSERT_EQ(init.status, 0) << init.errors;
    // Ids, transactions, times and users are compared too, so the history has to be carried over
    // as it stood; recording the devices afresh would not pass.
    EXPECT_EQ(sql_value(alice.conninfo(), history + "labequip.changes"), before);
    // pg_class lists indexes and sequences as well as tables, so zero means that none of these
    // stayed behind in public.
    EXPECT_EQ(sql_value(alice.conninfo(), "SELECT count(*) FROM pg_class WHERE relnamespace = 'public'::regnamespace"),
              "0");
    EXPECT_EQ(sql_value(alice.conninfo(), "SELECT count(*) FROM pg_proc WHERE pronamespace = 'public'::regnamespace"),
              "0");
    // The moved register goes on: a change of it is recorded after the moved ones, its version new.
    member_role bob(lab);
    session_result pass = run_on_database(bob.conninfo(), {}, "3\n102\n1\nk2 n2 2 b s d d\n0\n");
    EXPECT_EQ(pass.status, 0) << pass.errors;
    // Five changes came from the old register: three imports, then the update of position 2 and
    // the removal of position 3. The member's change of number 102, at position 2, must sort after
    // them, so its id has to continue from theirs.
    EXPECT_EQ(sql_value(alice.conninfo(), "SELECT string_agg(op || position, ',' ORDER BY id) FROM labequip.changes"),
              "import1,import2,import3,outside2,outside3,modify2");
    EXPECT_EQ(sql_value(alice.conninfo(), "SELECT version > 2 FROM labequip.devices WHERE position = 2"), "t");
}

}  // namespace
