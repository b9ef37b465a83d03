// The test server that tests/database/server.sh starts for the database tests, and scratch
// databases in it, one per test, made new and dropped after.
#pragma once

#include "support/session.h"

#include <string>
#include <vector>

// Whether the server runs. Otherwise why not is set, for the test's skip.
bool server_running(std::string& why);

// Skips the test, with the reason, where the server does not run.
#define REQUIRE_SERVER()                                                                                               \
    do {                                                                                                               \
        std::string why;                                                                                               \
        if (!server_running(why))                                                                                      \
            GTEST_SKIP() << why;                                                                                       \
    } while (false)

// A connection string to database on the test server as role.
std::string conninfo_for(const std::string& database, const std::string& role = "postgres");

// A new empty database with the register's tables made (init) unless bare, dropped with the object.
struct scratch_database {
    explicit scratch_database(bool bare = false);
    ~scratch_database();
    std::string name;
    std::string conninfo(const std::string& role = "postgres") const { return conninfo_for(name, role); }
};

// What docs/database.md has the register's owner grant: a member may use the dialogue and import
// (the register's write functions, never its tables), a reader may only read.
enum class register_rights { reader, member };

// The owner's grants of rights to role (a quoted identifier), as SQL.
std::string grants_sql(register_rights rights, const std::string& role);

// A role that may log in to the database with the rights the document grants (a reader's: read
// the register's tables but change nothing; a member's), not a superuser: made with the object,
// and dropped with it, with what it was granted.
struct granted_role {
    granted_role(const scratch_database& database, register_rights rights, const std::string& suffix);
    ~granted_role();
    granted_role(const granted_role&) = delete;
    granted_role& operator=(const granted_role&) = delete;
    const scratch_database& database;
    std::string name;
    std::string conninfo() const { return database.conninfo(name); }
};

struct read_only_role : granted_role {
    explicit read_only_role(const scratch_database& database)
        : granted_role(database, register_rights::reader, "_reader")
    {
    }
};

struct member_role : granted_role {
    explicit member_role(const scratch_database& database, const std::string& suffix = "_member")
        : granted_role(database, register_rights::member, suffix)
    {
    }
};

// The options of a session of the program on the register in the database at conninfo: --database
// and it, then arguments, with LC_ALL set to locale.
session_options on_database(const std::string& conninfo, const std::vector<std::string>& arguments = {},
                            const std::string& locale = "C.UTF-8");

// Runs such a session in a new folder, input on standard input, and waits for it to end.
session_result run_on_database(const std::string& conninfo, const std::vector<std::string>& arguments = {},
                               const std::string& input = "");

// What psql said and its exit status, for SQL run as another program of the department would.
struct psql_result {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// psql's search path puts the register's schema before public, as a member's might, so that SQL
// of the tests names its tables as other programs do.
psql_result run_psql(const std::string& conninfo, const std::string& sql);

// Runs SQL that must succeed (the test's own set-up) and returns its output, unaligned, tuples only.
std::string sql_value(const std::string& conninfo, const std::string& sql);

// Adds the devices of the 105-byte blocks to the register in the database, in order.
void put_devices(const std::string& conninfo, const std::string& blocks);

// The register's devices in the database as 105-byte blocks, in position order.
std::string devices_in(const std::string& conninfo);

// The blocks with each field's bytes after its terminator zeroed: what the database keeps of a
// data file's records (their texts).
std::string texts_only(const std::string& blocks);

// Stops the server at once, as a crash would, or starts it again. Returns whether it did.
bool crash_server();
bool restart_server();

// The server's folder and binaries' folder.
std::string server_folder();
std::string server_binary(const std::string& name);
