// The register read where it lies in the data file's map: every dialogue as over a register read
// into memory, byte for byte, on both consoles; a file whose records end on a page boundary; and
// a data file cut short by another program while the run reads it.
#include "app/menu.h"
#include "stores/data_file/journal.h"
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/journal.h"
#include "support/refused_map.h"
#include "support/session.h"
#include "system/file_calls.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace devices;
using namespace text;

namespace {

struct forked_result {
    std::string output;
    int status = -1;
    std::optional<std::string> data;
};

// Runs a session of the program in a child of this process, where the table of file calls may
// refuse the map first (as for a file too large to map): what it wrote and the file it left.
forked_result run_forked(const std::string& input, const std::string& data, const char* locale, bool map_refused)
{
    work_folder folder;
    folder.put_data(data);
    put_file(folder, "typed", input);
    std::string typed = folder.path + "/typed";
    std::string shown = folder.path + "/shown";
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(typed.c_str(), O_RDONLY);
        int out = open(shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
            chdir(folder.path.c_str()) != 0 || setenv("LC_ALL", locale, 1) != 0)
            _exit(127);
        if (map_refused)
            files.map_read_only = refuse_map;
        _exit(run_program(folder.data_path()));
    }
    forked_result result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = file_in(folder, "shown").value_or("");
    result.data = folder.data();
    return result;
}

struct mapped_case {
    const char* name;
    std::string typed;  // UTF-8; GBK on the GBK console
};

const std::vector<std::string> far_device = {"999", "万用表", "很长的设备名称", "150", "2021", "否", "-", "-",
                                             "-",   "-"};

const mapped_case mapped_cases[] = {
    {"Listing", "1\n0\n"},
    {"Query", "6\n103\n999\n0\n0\n"},
    {"Statistics", "4\n2\n示波器\n1\n万用表\n0\n"},
    {"ModifyThenListing", "3\n102\n1\n555 新名称 k s y t p\n0\n3\n999\n1\n9 n k s y t p\n0\n1\n0\n"},
    {"DamageThenListing", "5\n103\n1\n是 300 报修\n0\n5\n101\n1\n否 0 无\n0\n1\n0\n"},
    {"AddAfterModifyThenListing", "3\n101\n1\n1 n k s y t p\n0\n" + add_one + "1\n6\n201\n0\n0\n"},
};

class MappedRegister : public ::testing::TestWithParam<mapped_case> {};

TEST_P(MappedRegister, EveryDialogueIsAsOverARegisterReadIntoMemory)
{
    std::string records;
    for (int i = 0; i < 40; ++i)
        records += block(scope) + block(meter) + block(old_scope);
    records += block(far_device);
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        std::string typed = std::string(locale) == "C" ? G(GetParam().typed) : GetParam().typed;
        forked_result read = run_forked(typed, records, locale, true);
        forked_result mapped = run_forked(typed, records, locale, false);
        EXPECT_EQ(mapped.status, 0);
        EXPECT_EQ(mapped.status, read.status);
        EXPECT_EQ(mapped.output, read.output);
        EXPECT_EQ(mapped.data, read.data);
        EXPECT_GT(mapped.output.size(), menu.size() * 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, MappedRegister, ::testing::ValuesIn(mapped_cases),
                         [](const ::testing::TestParamInfo<mapped_case>& info) { return info.param.name; });

// 4096 records of 105 bytes end exactly where a page ends: the last record's fields are read a
// word past the file's end.
TEST(MappedRegister, ARegisterEndingOnAPageBoundaryIsListedAndQueried)
{
    std::string records;
    for (int i = 0; i < 4095; ++i)
        records += block(meter);
    const std::vector<std::string> last = {"4096", "种类", "名称", "1", "2", "否", "-", "是", "12345", "报修"};
    records += block(last);
    ASSERT_EQ(records.size() % 4096, 0u);
    session_result listed = run_session("1\n6\n4096\n0\n0\n", records);
    EXPECT_EQ(listed.status, 0);
    std::string last_row = G("│4096│  种类│    名称│   1│         2│  否│         -│  是│12345│报修│");
    std::size_t listed_last = listed.output.find(last_row + G(separator + bottom));
    EXPECT_NE(listed_last, std::string::npos);
    EXPECT_NE(listed.output.find(G("│4096│"), listed_last + last_row.size()), std::string::npos);  // the query's
    EXPECT_EQ(listed.data, records);
}

TEST(MappedRegister, ARegisterCutShortFromOutsideEndsTheRunWithEveryReportedChangeInTheJournal)
{
    work_folder folder;
    std::string records;
    for (int i = 0; i < 100; ++i)
        records += block(meter);
    folder.put_data(block(scope) + records);
    live_session live = start_live(folder);
    live.type(G("3\n101\n1\n555 新名称 k s y t p\n0\n"));
    ASSERT_TRUE(live.wait_for(G(modified + modify_question + menu)));
    ASSERT_EQ(truncate(folder.data_path().c_str(), 105), 0);  // the changed device alone is left
    std::string cut_short = folder.data().value_or("");
    live.type("1\n");
    int status = live.wait_for_exit();
    EXPECT_EQ(status, 1);
    EXPECT_NE(live.seen.find(G("提示:数据文件已被其他程序截短,无法继续读取,程序已退出!")), std::string::npos)
        << live.seen.substr(live.seen.size() > 400 ? live.seen.size() - 400 : 0);
    EXPECT_EQ(journal_ops(folder), std::vector<change_op>{change_op::modify});

    // The next run finds the file as the other program left it, and records that before its change.
    session_result next = run_in(folder, add_one + "0\n");
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.data, cut_short + added_block);
    EXPECT_EQ((journal_ops(folder)), (std::vector<change_op>{change_op::modify, change_op::outside, change_op::add}));
}

}  // namespace
