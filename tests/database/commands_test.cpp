// The program's commands on a register in a database, run as a user runs them: init, the faults
// of a start, and a register moved from a file to the database and back byte for byte.
#include "database/server.h"
#include "support/fixtures.h"
#include "support/label_reading.h"
#include "support/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace devices;

namespace {

// Runs a command on a data file in a new folder that holds data_file (or none).
session_result run_on_file(const std::vector<std::string>& arguments, const std::string& input = "",
                           std::optional<std::string> data_file = std::nullopt)
{
    session_options options;
    options.locale = "C.UTF-8";
    options.arguments = arguments;
    return run_session(input, data_file, options);
}

// Moves records (blocks of a data file) into the database's register as a user does: exported
// from a data file, and imported in place of all the database held. csv is what the export wrote.
void move_to_database(const std::string& conninfo, const std::string& records, std::string& csv)
{
    session_result out = run_on_file({"export"}, "", records);
    ASSERT_EQ(out.status, 0) << out.errors;
    ASSERT_EQ(run_on_database(conninfo, {"import", "--replace", "-"}, out.output).status, 0);
    csv = out.output;
}

TEST(DatabaseCommands, InitMakesTheTablesOnceAndSaysSoEachTime)
{
    REQUIRE_SERVER();
    scratch_database lab(true);
    const std::string ready = "labequip: 数据库“" + lab.name + "”(主机 " + server_folder() + ")中登记册的表已就绪\n";
    for (int run = 0; run < 2; ++run) {
        session_result init = run_on_database(lab.conninfo(), {"init"});
        EXPECT_EQ(init.status, 0) << init.errors;
        EXPECT_EQ(init.output, ready);
        EXPECT_EQ(init.errors, "");
    }
    EXPECT_EQ(sql_value(lab.conninfo(), "SELECT count(*) FROM labequip.schema_version"), "1");
}

TEST(DatabaseCommands, AStartThatCannotGoOnSaysWhyNamingOnlyTheDatabaseAndItsHost)
{
    REQUIRE_SERVER();
    scratch_database bare(true);
    const std::string label = "数据库“" + bare.name + "”(主机 " + server_folder() + ")";
    const std::string nowhere = server_folder() + "/none";
    struct start_case {
        std::string conninfo;
        std::vector<std::string> arguments;
        int status;
        std::string errors_start;
    };
    // The way to make the tables is told with the connection string given, as the shell takes it.
    const start_case cases[] = {
        {bare.conninfo() + " application_name=it's",
         {"export"},
         1,
         "labequip: " + label + "中还没有登记册的表,请先运行 labequip --database '" + bare.conninfo() +
             " application_name=it'\\''s' init\n"},
        {bare.conninfo(),
         {"import", "-"},
         1,
         "labequip: " + label + "中还没有登记册的表,请先运行 labequip --database '" + bare.conninfo() + "' init\n"},
        {"host=" + nowhere + " dbname=lab application_name=kept-private",
         {"export"},
         1,
         "labequip: 无法连接数据库“lab”(主机 " + nowhere + ")(connection to server on socket \"" + nowhere +
             "/.s.PGSQL.5432\" failed: No such file or directory"},
        {"postgresql://keeper:kept-private@localhost/lab",
         {"export"},
         2,
         "labequip: --database 的连接串里不能写密码(命令行对本机所有用户可见),请把密码写在 ~/.pgpass 中\n用法:"},
    };
    for (const start_case& c : cases) {
        session_result r = run_on_database(c.conninfo, c.arguments, "num\n1\n");
        EXPECT_EQ(r.status, c.status) << c.conninfo;
        EXPECT_EQ(r.errors.rfind(c.errors_start, 0), 0u) << r.errors;
        EXPECT_EQ(r.errors.find("kept-private"), std::string::npos) << r.errors;
        EXPECT_EQ(r.output, "");
    }
}

// What the server warns of, even as a session starts (here a setting of the database that a
// session cannot take), and what libpq warns of by itself (a password file others may read), is
// said on standard error as the program's own messages are, by the dialogue and by a command.
TEST(DatabaseCommands, TheDatabasesWarningIsSaidAsTheProgramsMessage)
{
    REQUIRE_SERVER();
    const std::vector<std::string> runs[] = {{"export"}, {}, {"init"}};
    {
        SCOPED_TRACE("the server's");
        scratch_database lab;
        sql_value(lab.conninfo(), "ALTER DATABASE \"" + lab.name + "\" SET work_mem = '4MB'");
        sql_value(lab.conninfo(),
                  "UPDATE pg_db_role_setting SET setconfig = ARRAY['work_mem=bogus'] "
                  "WHERE setdatabase = (SELECT oid FROM pg_database WHERE datname = current_database())");
        const std::string warned = "labequip: 数据库警告:invalid value for parameter \"work_mem\": \"bogus\"\n";
        for (const std::vector<std::string>& arguments : runs) {
            session_result r = run_on_database(lab.conninfo(), arguments, "0\n");
            EXPECT_EQ(r.status, 0) << testing::PrintToString(arguments) << r.errors;
            EXPECT_EQ(r.errors, warned) << testing::PrintToString(arguments);
        }
    }
    {
        SCOPED_TRACE("libpq's");
        scratch_database lab;
        work_folder folder;
        const std::string passwords = folder.path + "/pgpass";
        put_file(folder, "pgpass", "elsewhere:5432:*:*:none\n");
        chmod(passwords.c_str(), 0644);
        const std::string warned = "labequip: 数据库警告:password file \"" + passwords +
                                   "\" has group or world access; permissions should be u=rw (0600) or less\n";
        for (const std::vector<std::string>& arguments : runs) {
            session_options options = on_database(lab.conninfo(), arguments);
            options.environment.push_back("PGPASSFILE=" + passwords);
            session_result r = run_session("0\n", std::nullopt, options);
            EXPECT_EQ(r.status, 0) << testing::PrintToString(arguments) << r.errors;
            EXPECT_EQ(r.errors, warned) << testing::PrintToString(arguments);
        }
    }
}

// A commit the server aborts for concurrency (a serialization failure, a deadlock) is tried again,
// after a wait, and commits once the conflict is gone; one that keeps failing is refused.
TEST(DatabaseCommands, ACommitAbortedForConcurrencyIsTriedAgain)
{
    REQUIRE_SERVER();
    struct retry_case {
        const char* sqlstate;
        int failures;  // the tries the server aborts
        int status;
        const char* devices;
    };
    const retry_case cases[] = {
        {"40001", 2, 0, "R1"},
        {"40P01", 1, 0, "R1"},
        {"40001", 9, 1, ""},
    };
    for (const retry_case& c : cases) {
        SCOPED_TRACE(c.sqlstate + std::string(" x") + std::to_string(c.failures));
        scratch_database lab;
        sql_value(lab.conninfo(),
                  "CREATE SEQUENCE tries; CREATE FUNCTION conflict() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                  "IF nextval('tries') <= " +
                      std::to_string(c.failures) + " THEN RAISE EXCEPTION 'conflict' USING ERRCODE = '" + c.sqlstate +
                      "'; END IF; RETURN NEW; END$$; CREATE TRIGGER conflict BEFORE INSERT ON devices "
                      "FOR EACH ROW EXECUTE FUNCTION conflict()");
        session_result r = run_on_database(lab.conninfo(), {"import", "-"}, "num\nR1\n");
        EXPECT_EQ(r.status, c.status) << r.errors;
        EXPECT_EQ(sql_value(lab.conninfo(), "SELECT coalesce(string_agg(num, ','), '') FROM devices"), c.devices);
    }
}

TEST(DatabaseCommands, ARegisterMovesToTheDatabaseAndBackByteForByte)
{
    REQUIRE_SERVER();
    scratch_database lab;
    const std::string data = block(scope) + block(meter) + block(old_scope) +
                             block({"104", "a'b", "c;d", "%1", "$1", "\\", "\"", "-", "-", "-"});
    session_result out = run_on_file({"export"}, "", data);
    ASSERT_EQ(out.status, 0) << out.errors;
    session_result in = run_on_database(lab.conninfo(), {"import", "--replace", "-"}, out.output);
    ASSERT_EQ(in.status, 0) << in.errors;
    EXPECT_EQ(in.output, "labequip: 登记册现由导入的 4 台设备组成(文件按 UTF-8 读取)\n");

    session_result again = run_on_database(lab.conninfo(), {"export"});
    ASSERT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(again.output, out.output);
    session_result back = run_on_file({"import", "--replace", "-"}, again.output, std::string());
    ASSERT_EQ(back.status, 0) << back.errors;
    EXPECT_EQ(back.data, data);

    // Appending checks the numbers against the devices there; replacing records only what differs.
    session_result twice = run_on_database(lab.conninfo(), {"import", "-"}, "num\n102\n");
    EXPECT_EQ(twice.status, 1);
    session_result one_changed =
        run_on_database(lab.conninfo(), {"import", "--replace", "-"},
                        out.output.substr(0, out.output.find("\r\n103")) + "\r\n");  // the last two removed
    EXPECT_EQ(one_changed.status, 0) << one_changed.errors;
    EXPECT_EQ(sql_value(lab.conninfo(), "SELECT string_agg(op || position || coalesce(after[1], '-'), ',' ORDER BY id) "
                                        "FROM changes WHERE op = 'replace'"),
              "replace1101,replace2102,replace3103,replace4104,replace4-,replace3-");
}

// An import's rows reach the database as the file is read: a fault in a later row still leaves
// every device as it was, a dry run and a replace by the same devices change nothing, and none of
// them leaves a trace in the history.
TEST(DatabaseCommands, AnImportWritesAllItsRowsOrNone)
{
    REQUIRE_SERVER();
    scratch_database lab;
    std::string csv;
    ASSERT_NO_FATAL_FAILURE(move_to_database(lab.conninfo(), block(scope) + block(meter), csv));
    const std::string changes = "SELECT count(*) FROM changes";
    const std::string before = sql_value(lab.conninfo(), changes);
    struct import_case {
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string output;
        std::string errors_end;
    };
    const import_case cases[] = {
        {{"import", "--replace", "-"}, "num\n301\n302\n30000000000000000003\n", 1, "", ",未写入任何数据\n"},
        {{"import", "-"}, "num\n301\n302\n101\n", 1, "", ",未写入任何数据\n"},
        {{"import", "--dry-run", "-"},
         "num\n301\n",
         0,
         "labequip: 试运行: 文件无误,将添加 1 台设备,登记册将有 3 台设备(文件按 UTF-8 读取);未写入任何数据\n",
         ""},
        {{"import", "--replace", "--dry-run", "-"},
         "num\n101\n",
         0,
         "labequip: 试运行: 文件无误,登记册将由导入的 1 台设备组成(文件按 UTF-8 读取);未写入任何数据\n",
         ""},
        {{"import", "--replace", "-"}, csv, 0, "labequip: 登记册现由导入的 2 台设备组成(文件按 UTF-8 读取)\n", ""},
        {{"import", "-"}, "num\n", 0, "labequip: 已添加 0 台设备,登记册现有 2 台设备(文件按 UTF-8 读取)\n", ""},
    };
    for (const import_case& c : cases) {
        std::string shown = testing::PrintToString(c.arguments) + " " + c.input;
        session_result r = run_on_database(lab.conninfo(), c.arguments, c.input);
        EXPECT_EQ(r.status, c.status) << shown << r.errors;
        EXPECT_EQ(r.output, c.output) << shown;
        EXPECT_GE(r.errors.size(), c.errors_end.size()) << shown;
        EXPECT_EQ(r.errors.substr(r.errors.size() - std::min(r.errors.size(), c.errors_end.size())), c.errors_end)
            << shown << r.errors;
        EXPECT_EQ(sql_value(lab.conninfo(), "SELECT string_agg(num, ',' ORDER BY position) FROM devices"), "101,102")
            << shown;
        EXPECT_EQ(sql_value(lab.conninfo(), changes), before) << shown;
    }
}

// A file that reads as UTF-8 and as GBK alike is refused as it is for a data file: replacing with
// it would have removed every device.
TEST(DatabaseCommands, AFileOfDoubtfulEncodingIsRefusedAndTheRegisterKept)
{
    REQUIRE_SERVER();
    scratch_database lab;
    std::string csv;
    ASSERT_NO_FATAL_FAILURE(move_to_database(lab.conninfo(), block(scope) + block(meter), csv));
    for (bool replace : {true, false}) {
        std::vector<std::string> arguments = {"import", "-"};
        if (replace)
            arguments.insert(arguments.begin() + 1, "--replace");
        session_result refused = run_on_database(lab.conninfo(), arguments, "num,name\n201,Straße\n");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.errors, "labequip: 无法判断文件是 UTF-8 还是 GBK 编码(按两种读法都是有效文本),"
                                  "请用 --encoding utf-8 或 --encoding gbk 指明,未写入任何数据\n");
        EXPECT_EQ(sql_value(lab.conninfo(), "SELECT string_agg(num, ',' ORDER BY position) FROM devices"), "101,102");
    }
}

// Labels read the register through its table of calls, as from a data file: the devices in the
// register's order, a number not there refused.
TEST(DatabaseCommands, LabelsAreMadeFromTheDatabaseInRegisterOrder)
{
    REQUIRE_SERVER();
    std::string missing = labels_read::missing_tools();
    if (!missing.empty())
        GTEST_SKIP() << "not tried: " << missing;
    scratch_database lab;
    std::string csv;
    ASSERT_NO_FATAL_FAILURE(move_to_database(
        lab.conninfo(),
        block({"A1", "光学", "显微镜", "1", "2020", "否", "-", "-", "-", "-"}) +
            block({"设备一", "离心机", "高速冷冻离心机", "1", "2021", "否", "-", "-", "-", "-"}) + block(scope),
        csv));

    session_result made = run_on_database(lab.conninfo(), {"labels", "--sheet", "50x30"});
    ASSERT_EQ(made.status, 0) << made.errors;
    work_folder folder;
    put_file(folder, "labels.pdf", made.output);
    std::string pdf = folder.path + "/labels.pdf";
    std::vector<std::string> numbers;
    for (int page = 1; page <= labels_read::facts_of(pdf).pages; ++page)
        numbers.push_back(labels_read::codes_on_page(pdf, page, {{0, 0, 50, 30}}, folder.path).at(0));
    EXPECT_EQ(numbers, (std::vector<std::string>{"A1", "设备一", "101"}));
    EXPECT_NE(labels_read::text_of(pdf).find("高速冷冻离心机"), std::string::npos);

    session_result unknown = run_on_database(lab.conninfo(), {"labels", "A1", "ZZ"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.errors.find("中没有编号为“ZZ”的设备,什么也没有写"), std::string::npos) << unknown.errors;
    EXPECT_EQ(unknown.output, "");
}

}  // namespace
