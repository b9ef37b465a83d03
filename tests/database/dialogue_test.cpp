// The dialogue on a register in a database: the same bytes as on a data file, sessions at once
// that see each other's changes, and a role that may only read.
#include "database/server.h"
#include "records/node.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <memory>

using namespace devices;

namespace {

// One dialogue to be played twice, on a data file and on a database that both start with the same
// records. No expected output is written down, as the run on the file supplies it.
struct session_case {
    // Becomes the last part of the gtest name, so it must be unique in the table and hold just
    // letters, digits or underscores.
    const char* name;
    std::vector<std::vector<std::string>> records;
    std::string input;  // UTF-8, typed as GBK in a GBK console
};

const session_case sessions[] = {
    {"LeaveAtOnce", {}, "0\n"},
    {"ListEmptyAndFull", {scope, meter, old_scope}, "1\n0\n"},
    {"AddTwoThenList", {scope}, "2\n201 示波器 示波器 3000 2020 否 -\n202 万用表 万用表 150 2021 否 -\n0\n1\n0\n"},
    {"ModifyTwoPassesThenList",
     {scope, meter},
     "3\n101\n1\n102 万用表 仪表 2020 否 2019 99\n-5\n1 b c d e f g\n0\n1\n0\n"},
    {"DamageTwoPassesThenQuery", {scope, meter}, "5\n101\n1\n是 120 报修\n2\n否 0 修好\n0\n6\n101\n0\n0\n"},
    {"StatisticsAndQuery", {scope, meter, old_scope, scope}, "4\n2\n示波器\n4\n1\n万用表\n6\n103\n0\n0\n"},
    {"NotFoundAndWrongChoices", {scope}, "3\n10\n5\n999\n-1\n7\n0\n"},
    {"AnAddCutShortByTheEndOfInput", {scope}, "2\n301 a b"},
    {"APassCutShortByTheEndOfInput", {scope}, "3\n101\n1\n555 x"},
    {"AValueTooLong", {}, "2\n1234567890\n12345 a b c d e f\n0\n1\n0\n"},
};

// gtest finds this by the type's name and prints it for the parameter; otherwise it would dump the
// bytes of the struct in failure messages.
void PrintTo(const session_case& c, std::ostream* out)
{
    *out << c.name;
}

class OnTheDatabase : public ::testing::TestWithParam<session_case> {};

TEST_P(OnTheDatabase, WritesTheSameBytesAndKeepsTheSameDevicesAsOnADataFile)
{
    REQUIRE_SERVER();
    const session_case& c = GetParam();
    for (const std::string locale : {"C", "C.UTF-8"}) {
        // The bytes typed must suit the console of the locale: GBK through G in the C locale,
        // UTF-8 as written in C.UTF-8.
        std::string typed = locale == "C" ? G(c.input) : c.input;
        session_options on_file;
        on_file.locale = locale;
        session_result file = run_session(typed, register_of(c.records), on_file);

        // Made anew for each locale, so the second pass does not start from devices the first one
        // changed.
        scratch_database lab;
        put_devices(lab.conninfo(), register_of(c.records));
        session_result database = run_session(typed, std::nullopt, on_database(lab.conninfo(), {}, locale));
        EXPECT_EQ(database.output, file.output) << locale;
        EXPECT_EQ(database.status, file.status) << locale;
        EXPECT_EQ(database.errors, "") << locale;
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(file.data.has_value());
        // The file may keep leftover bytes behind the end of a text, which a database column does
        // not store. texts_only zeroes them so that the comparison covers the texts alone.
        EXPECT_EQ(devices_in(lab.conninfo()), texts_only(*file.data)) << locale;
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, OnTheDatabase, ::testing::ValuesIn(sessions),
                         [](const auto& info) { return std::string(info.param.name); });

const std::string menu_prompt = "请输入你要操作的序号:";
const std::string added = "\t\t>>>>>>>>>>提示:已经完成一条记录的添加。<<<<<<<<<<\n";
const std::string conflict = "\n\t\t>>>>>>>>>>提示:该设备已被其他用户修改,本次修改未保存!<<<<<<<<<<\n";

// Reads the session's output until marker has come and, after it, the output ends in prompt.
bool wait_for_after(live_session& s, const std::string& marker, const std::string& prompt)
{
    for (;;) {
        std::size_t at = s.seen.find(marker);
        // The size check makes sure the prompt lies wholly behind the marker. With a marker of 10
        // bytes found at 100 and a prompt of 5, at least 115 bytes must have come. An earlier
        // prompt therefore does not count, and neither does one with more output after it.
        if (at != std::string::npos && s.seen.size() >= at + marker.size() + prompt.size() &&
            s.seen.compare(s.seen.size() - prompt.size(), prompt.size(), prompt) == 0)
            return true;
        // Asks for one byte more than there is, so each turn of the loop has new output to look
        // at. False ends the wait when no more comes.
        if (!s.wait_for_bytes(s.seen.size() + 1))
            return false;
    }
}

TEST(DatabaseDialogues, TwoAtOnceSeeEachOthersAddsAndAStalePassIsRefused)
{
    REQUIRE_SERVER();
    scratch_database lab;
    put_devices(lab.conninfo(), block(scope));
    work_folder folder;
    session_options options = on_database(lab.conninfo());
    live_session first = start_live(folder, options);
    live_session second = start_live(folder, options);
    ASSERT_TRUE(first.wait_for(menu_prompt));
    ASSERT_TRUE(second.wait_for(menu_prompt));

    // An add of the first shows in the second's next listing.
    first.type("2\n102 万用表 万用表 150 2021 否 -\n");
    // The message shows that the add is committed. Asking the second session to list before this
    // point would be a race.
    ASSERT_TRUE(wait_for_after(first, added, "请你输入设备num号:")) << first.seen;
    second.type("1\n");
    EXPECT_TRUE(wait_for_after(second, "│ 102│万用表│", menu_prompt)) << second.seen;

    // Both start a pass on 101; the first commits, then the second's pass is refused.
    first.type("0\n3\n101\n1\n");
    ASSERT_TRUE(first.wait_for("请输入新设备号(原来是 101 ):"));
    second.type("3\n101\n1\n");
    // Both passes must be open on the same version before either is typed in. If the second began
    // after the first's commit, it would read the new values and there would be no conflict.
    ASSERT_TRUE(second.wait_for("请输入新设备号(原来是 101 ):"));
    first.type("101 示波器 数字示波器 2020 否 2020-01 3100\n");
    // Waits until the first pass is through, so that the second's values are certain to come
    // later.
    ASSERT_TRUE(first.wait_for("完成修改请输入0,否则输入任意数再进行修改:"));
    second.type("101 示波器 模拟示波器 2020 否 2020-01 2900\n");
    EXPECT_TRUE(wait_for_after(second, conflict, menu_prompt)) << second.seen;

    // The second sees the first's values, and adds of both at once are both kept.
    second.type("6\n101\n0\n2\n201 a b c d e f\n");
    // Typed without waiting for the second session's add, so either may be committed first.
    first.type("0\n2\n202 g h i j k l\n");
    ASSERT_TRUE(wait_for_after(second, added, "请你输入设备num号:"));
    ASSERT_TRUE(wait_for_after(first, added, "请你输入设备num号:"));
    EXPECT_NE(second.seen.find("│ 101│数字示波器│"), std::string::npos);
    second.type("0\n0\n");
    first.type("0\n0\n");
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(first.finish(), 0);
    // A pass asks for its values in another order than the record keeps them: the third typed,
    // 数字示波器, lands at index 1, the fourth, 2020, at 6, and the seventh, 3100, at 3.
    std::vector<std::string> changed = scope;
    changed[1] = "数字示波器";
    changed[3] = "3100";
    changed[6] = "2020";
    std::string devices = devices_in(lab.conninfo());
    // Four records: 101, 102 and the two adds. Fatal, since the substr calls below need that
    // length.
    ASSERT_EQ(devices.size(), 4 * record_size);
    EXPECT_EQ(devices.substr(0, 2 * record_size), block(changed) + block(meter));
    std::string later = devices.substr(2 * record_size);
    // The order of the last two depends on which commit came first, so both orders are accepted. A
    // lost or doubled add fits neither.
    EXPECT_TRUE(later == block({"201", "a", "b", "c", "d", "e", "f", "-", "-", "-"}) +
                             block({"202", "g", "h", "i", "j", "k", "l", "-", "-", "-"}) ||
                later == block({"202", "g", "h", "i", "j", "k", "l", "-", "-", "-"}) +
                             block({"201", "a", "b", "c", "d", "e", "f", "-", "-", "-"}));
}

TEST(DatabaseDialogues, AReplaceIsRefusedWhileADialogueHasTheRegisterAndAnAppendIsNot)
{
    REQUIRE_SERVER();
    scratch_database lab;
    put_devices(lab.conninfo(), block(scope));
    work_folder folder;
    live_session dialogue = start_live(folder, on_database(lab.conninfo()));
    ASSERT_TRUE(dialogue.wait_for(menu_prompt));
    session_result replace = run_on_database(lab.conninfo(), {"import", "--replace", "-"}, "num\n999\n");
    EXPECT_EQ(replace.status, 1);
    EXPECT_NE(replace.errors.find("正在对话中使用,不能替换,未做任何改动"), std::string::npos) << replace.errors;
    // A dry run writes nothing: it holds the register with no one else's leave, and is not refused.
    session_result dry = run_on_database(lab.conninfo(), {"import", "--replace", "--dry-run", "-"}, "num\n999\n");
    EXPECT_EQ(dry.status, 0) << dry.errors;
    EXPECT_EQ(run_on_database(lab.conninfo(), {"import", "-"}, "num\n102\n").status, 0);
    dialogue.type("0\n");
    EXPECT_EQ(dialogue.finish(), 0);
    EXPECT_EQ(run_on_database(lab.conninfo(), {"import", "--replace", "-"}, "num\n999\n").status, 0);
}

// A second replace while a first runs is refused naming the replace that holds the register, not a
// dialogue: the first is held up by the test's lock on the devices table once it has the register.
TEST(DatabaseDialogues, ASecondReplaceIsRefusedNamingTheReplaceThatHoldsTheRegister)
{
    REQUIRE_SERVER();
    scratch_database lab;
    put_devices(lab.conninfo(), block(scope));
    std::unique_ptr<PGconn, decltype(&PQfinish)> holder(PQconnectdb(lab.conninfo().c_str()), &PQfinish);
    ASSERT_EQ(PQstatus(holder.get()), CONNECTION_OK);
    PQclear(PQexec(holder.get(), "BEGIN; LOCK TABLE labequip.devices IN ACCESS EXCLUSIVE MODE"));
    work_folder folder;
    live_session first = start_live(folder, on_database(lab.conninfo(), {"import", "--replace", "-"}));
    first.type("num\n901\n");
    close(first.to_program);
    first.to_program = -1;
    const std::string waiting =
        "SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = 'labequip.devices'::regclass";
    for (int look = 0; look < 1000 && sql_value(lab.conninfo(), waiting) == "0"; ++look)
        ;
    ASSERT_EQ(sql_value(lab.conninfo(), waiting), "1");

    session_result second = run_on_database(lab.conninfo(), {"import", "--replace", "-"}, "num\n902\n");
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.errors.find("中的登记册正在被另一个导入(import --replace)使用,不能替换,未做任何改动"),
              std::string::npos)
        << second.errors;
    EXPECT_EQ(second.errors.find("对话"), std::string::npos) << second.errors;

    PQclear(PQexec(holder.get(), "COMMIT"));
    EXPECT_EQ(first.wait_for_exit(), 0);
    EXPECT_EQ(sql_value(lab.conninfo(), "SELECT string_agg(num, ',') FROM devices"), "901");
}

TEST(DatabaseDialogues, AReadOnlyRoleListsAndIsToldWhyItsChangeIsRefused)
{
    REQUIRE_SERVER();
    scratch_database lab;
    put_devices(lab.conninfo(), block(scope));
    read_only_role reader(lab);
    session_result r =
        run_on_database(reader.conninfo(), {}, "2\n102 a b c d e f\n0\n3\n101\n1\n1 2 3 4 5 6 7\n0\n1\n6\n101\n0\n0\n");
    const std::string refused =
        "\n\t\t>>>>>>>>>>提示:数据保存失败(permission denied for function ";  // append_devices, rewrite_device
    std::size_t first = r.output.find(refused);
    ASSERT_NE(first, std::string::npos) << r.output;
    EXPECT_NE(r.output.find(refused, first + 1), std::string::npos);  // the add's and the pass's
    EXPECT_EQ(r.output.find("│ 102│"), std::string::npos);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(devices_in(lab.conninfo()), block(scope));
}

// The dialogue's session ended by the server (its administrator's command) ends the dialogue at
// the next operation, saying that a change in hand was not saved only where there was one.
TEST(DatabaseDialogues, AConnectionLostEndsTheDialogueSayingWhatWasLost)
{
    REQUIRE_SERVER();
    struct lost_case {
        const char* name;
        std::string before;  // typed before the session is ended
        std::string waited;  // the prompt shown then
        std::string after;   // typed after
        std::string ending;  // what the notice ends in
    };
    const lost_case cases[] = {
        {"a listing", "", menu_prompt, "1\n", "),程序已退出!<<<<<<<<<<\n"},
        {"a pass", "3\n101\n1\n", "请输入新设备号(原来是 101 ):", "101 a b c d e f\n",
         "),本次修改未保存,程序已退出!<<<<<<<<<<\n"},
    };
    for (const lost_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_database lab;
        put_devices(lab.conninfo(), block(scope));
        work_folder folder;
        live_session dialogue = start_live(folder, on_database(lab.conninfo()));
        ASSERT_TRUE(dialogue.wait_for(menu_prompt));
        dialogue.type(c.before);
        ASSERT_TRUE(dialogue.wait_for(c.waited)) << dialogue.seen;
        sql_value(lab.conninfo(), "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity "
                                  "WHERE datname = current_database() AND pid <> pg_backend_pid()");
        dialogue.type(c.after);
        EXPECT_EQ(dialogue.finish(), 1);
        std::size_t notice = dialogue.seen.find("\n\t\t>>>>>>>>>>提示:数据库连接中断(");
        ASSERT_NE(notice, std::string::npos) << dialogue.seen;
        std::string said = dialogue.seen.substr(notice);  // the reason, then how the notice ends
        EXPECT_EQ(said.find("),"), said.size() - c.ending.size()) << said;
        EXPECT_EQ(said.compare(said.size() - c.ending.size(), c.ending.size(), c.ending), 0) << said;
    }
}

// A device another user removed is refused when a pass over it starts, before its fields are typed.
TEST(DatabaseDialogues, ADeviceRemovedMeanwhileIsRefusedWhenThePassStarts)
{
    REQUIRE_SERVER();
    scratch_database lab;
    put_devices(lab.conninfo(), block(scope) + block(meter));
    work_folder folder;
    live_session dialogue = start_live(folder, on_database(lab.conninfo()));
    ASSERT_TRUE(dialogue.wait_for(menu_prompt));
    dialogue.type("3\n102\n");
    ASSERT_TRUE(dialogue.wait_for("完成修改请输入0,否则输入任意数再进行修改:"));
    sql_value(lab.conninfo(), "DELETE FROM devices WHERE position = 2");
    dialogue.type("1\n");
    EXPECT_TRUE(
        wait_for_after(dialogue, "\n\t\t>>>>>>>>>>提示:该设备已被其他用户删除,无法修改!<<<<<<<<<<\n", menu_prompt))
        << dialogue.seen;
    EXPECT_EQ(dialogue.seen.find("请输入新设备号(原来是 102 ):"), std::string::npos);
    dialogue.type("6\n102\n0\n0\n");
    EXPECT_EQ(dialogue.finish(), 0);
    EXPECT_NE(dialogue.seen.find("你要修改的信息不存在"), std::string::npos) << dialogue.seen;
    EXPECT_EQ(devices_in(lab.conninfo()), block(scope));
}

// Puts in the history a change whose values the data file cannot hold (by hand: the devices table
// refuses such values), after the last one.
void put_change_too_long(const std::string& conninfo)
{
    sql_value(conninfo, "INSERT INTO changes SELECT nextval('changes_id_seq'), transaction, time, username, op, "
                        "position, NULL, ARRAY[repeat('x', 200), '', '', '', '', '', '', '', '', ''], "
                        "version + 1 FROM changes ORDER BY id DESC LIMIT 1");
}

// A pass committed is said to be saved even where what others committed cannot be taken in after
// it; the dialogue then ends saying so, and no change lost.
TEST(DatabaseDialogues, APassCommittedIsSavedThoughTheChangesAfterItCannotBeTakenIn)
{
    REQUIRE_SERVER();
    scratch_database lab;
    put_devices(lab.conninfo(), block(scope));
    work_folder folder;
    live_session dialogue = start_live(folder, on_database(lab.conninfo()));
    ASSERT_TRUE(dialogue.wait_for(menu_prompt));
    dialogue.type("3\n101\n1\n");
    ASSERT_TRUE(dialogue.wait_for("请输入新设备号(原来是 101 ):"));
    put_change_too_long(lab.conninfo());
    dialogue.type("101 a b c d e f\n");
    ASSERT_TRUE(dialogue.wait_for("完成修改请输入0,否则输入任意数再进行修改:")) << dialogue.seen;
    dialogue.type("1\n");
    EXPECT_EQ(dialogue.finish(), 1);
    EXPECT_NE(dialogue.seen.find("该项记录数据已经成功修改!"), std::string::npos) << dialogue.seen;
    EXPECT_NE(dialogue.seen.find("\n\t\t>>>>>>>>>>提示:无法读入其他用户的修改(数据库中的值存不进数据文件),程序已退出!"
                                 "<<<<<<<<<<\n"),
              std::string::npos)
        << dialogue.seen;
    EXPECT_EQ(dialogue.seen.find("本次修改未保存"), std::string::npos) << dialogue.seen;
    EXPECT_EQ(devices_in(lab.conninfo()), block({"101", "b", "a", "f", "e", "d", "c", "-", "-", "-"}));
}

// A change in the history whose values the data file cannot hold (put there by hand: the devices
// table refuses such values) ends the dialogue at its next operation, said as what it is (the
// connection is not lost, and nothing was being changed), and the database store's reason reads
// right on a GBK console and on a UTF-8 one.
TEST(DatabaseDialogues, TheStoresReasonReadsRightOnEitherConsole)
{
    REQUIRE_SERVER();
    const std::string ended =
        "\n\t\t>>>>>>>>>>提示:无法读入其他用户的修改(数据库中的值存不进数据文件),程序已退出!<<<<<<<<<<\n";
    struct console_case {
        const char* locale;
        std::string (*bytes)(const std::string& utf8);
    };
    const console_case consoles[] = {
        {"C", G},
        {"C.UTF-8", [](const std::string& utf8) { return utf8; }},
    };
    for (const console_case& console : consoles) {
        SCOPED_TRACE(console.locale);
        scratch_database lab;
        put_devices(lab.conninfo(), block(scope));
        work_folder folder;
        live_session dialogue = start_live(folder, on_database(lab.conninfo(), {}, console.locale));
        ASSERT_TRUE(dialogue.wait_for(console.bytes(menu_prompt)));
        put_change_too_long(lab.conninfo());
        dialogue.type("1\n");
        EXPECT_EQ(dialogue.finish(), 1);
        EXPECT_NE(dialogue.seen.find(console.bytes(ended)), std::string::npos) << dialogue.seen;
    }
}

}  // namespace
