// docs/database.md run as written: each of its shell blocks, as the account its first line names
// ("# as alice"), on a server of the test's own with peer authentication over its Unix socket.
// The document's accounts are machine accounts made for the test and removed after it, mapped
// to the document's roles by a pg_ident map; the server's administrator is root, running the
// server's tools as postgres. A block whose first line says "refused" must fail; the package's
// installation (as root, once) is not run. Skipped, with the reason, where the test is not root
// or the machine lacks what it needs.
#include "database/server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The repository's root, above tests/database/server.sh.
std::string source_root()
{
    std::string script = LABEQUIP_SERVER_SCRIPT;
    return script.substr(0, script.rfind("/tests/database/"));
}

// One shell block of the document: who runs it, whether it must be refused, and its lines.
struct document_block {
    std::string account;
    bool refused = false;
    std::string script;
};

// The shell blocks of the document (```sh ... ```), each with the account its first line names.
std::vector<document_block> blocks_of(const std::string& path)
{
    std::ifstream in(path);
    std::vector<document_block> blocks;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside && line == "```sh") {
            inside = true;
            blocks.emplace_back();
        } else if (inside && line == "```") {
            inside = false;
        } else if (inside && blocks.back().account.empty() && line.rfind("# as ", 0) == 0) {
            std::string who = line.substr(5);
            blocks.back().refused = who.find("refused") != std::string::npos;
            blocks.back().account = who.substr(0, who.find(','));
        } else if (inside) {
            blocks.back().script += line + "\n";
        }
    }
    return blocks;
}

// Runs a command line of the test's own (no outside input in it). Returns its exit status.
int shell(const std::string& command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A machine account made for the test, its home a folder of the test's: uid and gid.
struct test_account {
    std::string name;  // the machine account's
    std::string role;  // the document's name, which the server maps it to
    std::string home;
    int uid = -1;
    int gid = -1;
};

// The test's server and accounts, made by set_up and removed by the destructor, whatever happened.
struct document_world {
    std::string folder;
    std::string bindir;
    std::vector<test_account> accounts;
    bool started = false;
    std::string why_not;  // why the test cannot run here

    ~document_world()
    {
        if (started)
            shell("runuser -u postgres -- " + bindir + "/pg_ctl stop -D " + folder + "/data -m immediate > /dev/null");
        for (const test_account& a : accounts)
            if (a.uid != -1)
                shell("userdel " + a.name + " 2> /dev/null");
        if (!folder.empty())
            shell("rm -rf " + folder);
    }

    // The environment an account's block runs in: the server's tools and the program first on the
    // path, the test server's socket, its role, its home.
    std::string environment(const std::string& home, const std::string& role) const
    {
        std::string program = LABEQUIP_BINARY;
        return "env -i HOME=" + home + " PATH=" + bindir + ":" + program.substr(0, program.rfind('/')) +
               ":/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 PGHOST=" + folder + "/socket" +
               (role.empty() ? "" : " PGUSER=" + role);
    }

    bool set_up()
    {
        if (!running_as_root()) {
            why_not = "the document's accounts are made with useradd, which needs root";
            return false;
        }
        if (shell("command -v useradd > /dev/null && command -v userdel > /dev/null && command -v runuser > "
                  "/dev/null && id postgres > /dev/null 2>&1") != 0) {
            why_not = "useradd, userdel, runuser or the postgres account is missing";
            return false;
        }
        bindir = server_binary("initdb");
        bindir = bindir.substr(0, bindir.rfind('/'));
        char name[] = "/tmp/lqdoc-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            why_not = "no folder for the server";
            return false;
        }
        folder = name;
        chmod(folder.c_str(), 0755);
        std::string tag = "lqd" + std::to_string(getpid() % 100000);
        for (const char* role : {"alice", "bob", "auditor"}) {
            test_account a;
            a.role = role;
            a.name = tag + "_" + role;
            a.home = folder + "/home/" + role;
            if (shell("mkdir -p " + a.home + " && useradd --no-create-home --home-dir " + a.home + " --shell /bin/sh " +
                      a.name + " && chown " + a.name + ": " + a.home) != 0) {
                why_not = "useradd could not make the account " + a.name;
                accounts.push_back(a);
                return false;
            }
            struct stat home {};
            stat(a.home.c_str(), &home);
            a.uid = static_cast<int>(home.st_uid);
            a.gid = static_cast<int>(home.st_gid);
            accounts.push_back(a);
        }
        std::string ident = "labequip postgres postgres\n";
        for (const test_account& a : accounts)
            ident += "labequip " + a.name + " " + a.role + "\n";
        std::string as_postgres = "runuser -u postgres -- ";
        bool made =
            shell("mkdir -m 0700 " + folder + "/data && mkdir -m 0755 " + folder +
                  "/socket && chown postgres: " + folder + "/data " + folder + "/socket") == 0 &&
            shell(as_postgres + bindir + "/initdb -D " + folder + "/data -U postgres --auth-local=peer " +
                  "--auth-host=reject --encoding=UTF8 --locale=C --no-sync > " + folder + "/initdb.log 2>&1") == 0;
        if (made) {
            std::ofstream(folder + "/data/pg_hba.conf") << "local all all peer map=labequip\n";
            std::ofstream(folder + "/data/pg_ident.conf") << ident;
            started = shell(as_postgres + bindir + "/pg_ctl start -w -D " + folder + "/data -l " + folder +
                            "/data/server.log -o \"-c listen_addresses='' -c unix_socket_directories='" + folder +
                            "/socket' -c fsync=off\" > /dev/null") == 0;
        }
        if (!started)
            why_not = "the document's server did not start (its log: data/server.log in " + folder + ")";
        return started;
    }

    // Runs the block as its account. Returns its exit status, what it said in output.
    int run(const document_block& block, std::string& output) const
    {
        std::string script = folder + "/block.sh";
        std::ofstream(script) << block.script;
        chmod(script.c_str(), 0644);
        std::string said = folder + "/said";
        std::string command;
        if (block.account == "the server's administrator") {
            command = "cd " + folder + " && " + environment("/root", "") + " sh -e " + script;
        } else {
            for (const test_account& a : accounts)
                if (a.role == block.account)
                    command = "cd " + a.home + " && setpriv --reuid=" + std::to_string(a.uid) +
                              " --regid=" + std::to_string(a.gid) + " --init-groups " + environment(a.home, a.role) +
                              " sh -e " + script;
        }
        if (command.empty()) {
            output = "the document names an account the test does not know: " + block.account;
            return -1;
        }
        int status = shell("(" + command + ") > " + said + " 2>&1 < /dev/null");
        std::ifstream in(said);
        std::stringstream text;
        text << in.rdbuf();
        output = text.str();
        return status;
    }
};

TEST(DatabaseDocument, ItsStepsRunAsWrittenAsTheAccountsItNames)
{
    REQUIRE_SERVER();
    std::vector<document_block> blocks = blocks_of(source_root() + "/docs/database.md");
    ASSERT_GE(blocks.size(), 5u) << "the document's shell blocks were not found";
    document_world world;
    if (!world.set_up())
        GTEST_SKIP() << world.why_not;
    std::size_t ran = 0;
    for (const document_block& block : blocks) {
        if (block.account == "root")
            continue;  // the package's installation: this machine has it
        std::string output;
        int status = world.run(block, output);
        if (block.refused)
            EXPECT_NE(status, 0) << "as " << block.account << ", refused:\n" << block.script << output;
        else
            EXPECT_EQ(status, 0) << "as " << block.account << ":\n" << block.script << output;
        ++ran;
    }
    EXPECT_GE(ran, 6u);
    // What the document's people did is in the register's history, under their own names.
    document_block changes{"the server's administrator", false,
                           "runuser -u postgres -- psql -X -A -t -d lab -c \"SELECT string_agg(op || ' ' || "
                           "username, ',' ORDER BY id) FROM labequip.changes\"\n"};
    std::string output;
    EXPECT_EQ(world.run(changes, output), 0) << output;
    EXPECT_EQ(output, "import bob\n");
}

}  // namespace
