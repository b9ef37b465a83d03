// The test server, scratch databases and psql.
#include "database/server.h"

#include "stores/database/database_register.h"
#include "support/reasons.h"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty text. Newlines at the end are removed so that the
// content can be used inside a path or a message.
std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Runs SQL on the maintenance database as the superuser; the test fails when it fails.
void administer(const std::string& sql)
{
    // PostgreSQL cannot drop the database a session is connected to, hence the separate
    // maintenance database. CREATE and DROP DATABASE also refuse to run inside a transaction, and
    // several statements in one PQexec form one, so callers pass a single statement per call.
    PGconn* c = PQconnectdb(conninfo_for("postgres").c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);  // "does not exist, skipping"
    PGresult* r = PQexec(c, sql.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << sql << ": " << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
}

}  // namespace

std::string server_folder()
{
    return LABEQUIP_TEST_SERVER;
}

std::string server_binary(const std::string& name)
{
    // The bindir file holds the path of the folder of PostgreSQL's programs: with /pg/bin in it,
    // "psql" gives /pg/bin/psql.
    return read_file(server_folder() + "/bindir") + "/" + name;
}

bool server_running(std::string& why)
{
    // This mark is looked at first, so its recorded reason is the one a test's skip shows, whether
    // or not bindir exists.
    if (exists(server_folder() + "/skipped")) {
        why = read_file(server_folder() + "/skipped");
        return false;
    }
    if (!exists(server_folder() + "/bindir")) {
        // The ctest test that starts the server is named after its folder: the folder's name and "-start".
        const std::string folder = server_folder();
        // For a folder /build/pgtest the name after the last slash is pgtest, and the message
        // names pgtest-start.
        why = "the test server was not started (the ctest test " + folder.substr(folder.rfind('/') + 1) +
              "-start starts it)";
        return false;
    }
    return true;
}

std::string conninfo_for(const std::string& database, const std::string& role)
{
    // libpq takes a host that begins with a slash as the folder of a Unix socket. The values are
    // not quoted, so a name with a space in it would break the string.
    return "host=" + server_folder() + " dbname=" + database + " user=" + role;
}

scratch_database::scratch_database(bool bare)
{
    // The process id keeps test programs running side by side apart, and the counter keeps apart
    // the databases of one process, such as the three that a single init test makes.
    static std::atomic<int> made{0};
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    name = std::string("t_") + std::to_string(getpid()) + "_" + std::to_string(made++) + "_" +
           (test != nullptr ? test->name() : "x");
    // The cut stays under PostgreSQL's 63 bytes, so the server does not shorten the name itself.
    // The parts that make it unique stand in front, so only the test's name is cut.
    name = name.substr(0, 60);
    administer("DROP DATABASE IF EXISTS \"" + name + "\"");
    administer("CREATE DATABASE \"" + name + "\"");
    if (bare)
        return;
    database_register db;
    failure reason;
    // The second argument is false here, where the register does not exist yet; put_devices and
    // devices_in, which work on a finished one, pass true.
    EXPECT_EQ(connect_database(conninfo(), false, db, reason), register_open::opened) << reason;
    EXPECT_TRUE(init_database(db, reason)) << reason;
    disconnect_database(db);
}

scratch_database::~scratch_database()
{
    // FORCE ends sessions still connected, for example a program that a failed test left running;
    // without it the drop would be refused.
    administer("DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)");
}

std::string grants_sql(register_rights rights, const std::string& role)
{
    std::string sql = "GRANT USAGE ON SCHEMA labequip TO " + role +
                      "; GRANT SELECT ON labequip.devices, labequip.changes, labequip.schema_version TO " + role + ";";
    sql += " GRANT SELECT ON labequip.scans TO " + role + ";";  // a stocktake's, for --status and history
    // A member gets EXECUTE on the write functions but no INSERT, UPDATE or DELETE on a table, so
    // changes can only go through those functions.
    if (rights == register_rights::member)
        sql += " GRANT EXECUTE ON FUNCTION labequip.append_devices, labequip.rewrite_device, labequip.replace_devices, "
               "labequip.remove_devices TO " +
               role + "; GRANT EXECUTE ON FUNCTION labequip.record_scan TO " + role + ";";
    return sql;
}

// Two roles on one database need different suffixes, since the rest of the name is the same. A
// suffix of up to 13 bytes fits in PostgreSQL's 63.
granted_role::granted_role(const scratch_database& of, register_rights rights, const std::string& suffix)
    : database(of), name(of.name.substr(0, 50) + suffix)
{
    // The grants name the register's tables, so a database made bare must have had init run before
    // a role is made on it.
    sql_value(database.conninfo(), "DROP ROLE IF EXISTS \"" + name + "\"; CREATE ROLE \"" + name + "\" LOGIN; " +
                                       grants_sql(rights, "\"" + name + "\""));
}

granted_role::~granted_role()
{
    // DROP OWNED also takes back the role's grants, which would otherwise make DROP ROLE fail.
    sql_value(database.conninfo(), "DROP OWNED BY \"" + name + "\"; DROP ROLE \"" + name + "\"");
}

session_options on_database(const std::string& conninfo, const std::vector<std::string>& arguments,
                            const std::string& locale)
{
    session_options options;
    options.locale = locale;
    // The option and its value go before the caller's arguments: {"import", "-"} becomes
    // --database, the connection string, import, -.
    options.arguments = {"--database", conninfo};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    return options;
}

session_result run_on_database(const std::string& conninfo, const std::vector<std::string>& arguments,
                               const std::string& input)
{
    return run_session(input, std::nullopt, on_database(conninfo, arguments));
}

psql_result run_psql(const std::string& conninfo, const std::string& sql)
{
    int pipe_ends[2];
    psql_result result;
    // Close-on-exec keeps the pipe out of programs started meanwhile by other threads; one holding
    // the write end would keep the read loop below from ending. On failure the status stays -1.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return result;
    pid_t pid = fork();
    if (pid == 0) {
        // The copies made by dup2 do not carry the close-on-exec flag, so psql keeps them as its
        // two outputs.
        dup2(pipe_ends[1], 1);
        dup2(pipe_ends[1], 2);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        // Set in the child only, so the test's own connections keep their search path.
        setenv("PGOPTIONS", "-c search_path=labequip,public", 1);
        std::string psql = server_binary("psql");
        execl(psql.c_str(), "psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", conninfo.c_str(), "-c",
              sql.c_str(), static_cast<char*>(nullptr));
        // Reached only when psql could not be started. _exit leaves out the exit handlers and
        // buffered output copied from the test program.
        _exit(127);
    }
    // While the parent held its own write end, read would never report the end of the output.
    close(pipe_ends[1]);
    std::array<char, 4096> buffer;
    ssize_t got;
    // The output is read to its end before waitpid; waiting first could hang, with psql blocked on
    // a full pipe.
    while ((got = read(pipe_ends[0], buffer.data(), buffer.size())) > 0)
        result.output.append(buffer.data(), static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A psql ended by a signal gives 128 plus its number, so SIGKILL, 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string sql_value(const std::string& conninfo, const std::string& sql)
{
    psql_result r = run_psql(conninfo, sql);
    EXPECT_EQ(r.status, 0) << sql << ": " << r.output;
    while (!r.output.empty() && r.output.back() == '\n')
        r.output.pop_back();
    return r.output;
}

void put_devices(const std::string& conninfo, const std::string& blocks)
{
    database_register db;
    failure reason;
    ASSERT_EQ(connect_database(conninfo, true, db, reason), register_open::opened) << reason;
    // The vector gets its full size at once because the changes keep pointers into it, and growing
    // it would move the records. 315 bytes at 105 each make 3.
    std::vector<node> records(blocks.size() / record_size);
    std::vector<device_change> changes;
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::memcpy(&records[i], blocks.data() + i * record_size, record_size);
        changes.push_back({0, 0, false, &records[i]});
    }
    EXPECT_EQ(commit_database_change(db, change_op::add, changes, reason), commit_result::committed) << reason;
    disconnect_database(db);
}

std::string devices_in(const std::string& conninfo)
{
    database_register db;
    failure reason;
    EXPECT_EQ(connect_database(conninfo, true, db, reason), register_open::opened) << reason;
    std::string blocks;
    EXPECT_TRUE(read_each_device(
        db,
        [&](const node& record) {
            blocks.append(reinterpret_cast<const char*>(&record), record_size);
            return true;
        },
        reason))
        << reason;
    disconnect_database(db);
    return blocks;
}

std::string texts_only(const std::string& blocks)
{
    std::string texts = blocks;
    for (std::size_t at = 0; at + record_size <= texts.size(); at += record_size)
        for (const field_shape& shape : record_fields) {
            const field_place& place = shape.place;
            char* bytes = &texts[at + place.offset];
            // A field that fills its whole capacity has no terminator; strnlen then returns the
            // capacity and nothing is zeroed. With capacity 8 and the text 101, the last 5 bytes
            // are.
            std::size_t length = strnlen(bytes, place.capacity);
            std::memset(bytes + length, 0, place.capacity - length);
        }
    return texts;
}

bool crash_server()
{
    // The quotes keep a folder with spaces in its path a single argument of the shell command.
    std::string command = std::string(LABEQUIP_SERVER_SCRIPT) + " crash '" + server_folder() + "'";
    return std::system(command.c_str()) == 0;
}

bool restart_server()
{
    std::string command = std::string(LABEQUIP_SERVER_SCRIPT) + " restart '" + server_folder() + "'";
    return std::system(command.c_str()) == 0;
}
