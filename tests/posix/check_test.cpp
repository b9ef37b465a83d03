// labequip check: what it says of a register whose journal and data file hold together, and of
// one whose journal is damaged, lacks a transaction, or whose data file another program changed.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/journal.h"
#include "support/session.h"

#include <gtest/gtest.h>

using namespace devices;

namespace {

// What is done to a register of four devices added, each its own transaction, before the check.
struct check_case {
    const char* name;
    void (*spoil)(const work_folder& folder);
    int status;
    std::string found;  // UTF-8, each time written as TIME, the third entry's offset and size as AT and SIZE
};

void nothing(const work_folder&) {}

void flip_a_byte_of_the_third_entry(const work_folder& folder)
{
    std::string journal = file_in(folder, journal_name()).value();
    journal[entry_offsets(journal).at(2) + 40] ^= 0x5A;
    put_file(folder, journal_name(), journal);
}

// The journal without A2's transaction and its mark: A3's then starts from a state no entry left.
void cut_out_the_second_transaction(const work_folder& folder)
{
    std::string journal = file_in(folder, journal_name()).value();
    std::vector<std::size_t> offsets = entry_offsets(journal);
    put_file(folder, journal_name(), journal.erase(offsets.at(2), offsets.at(4) - offsets.at(2)));
}

void change_from_outside(const work_folder& folder)
{
    folder.put_data(folder.data().value() + block(meter));
}

// The change from outside recorded by the next commit: the journal tells it, so all holds.
void change_from_outside_then_commit(const work_folder& folder)
{
    change_from_outside(folder);
    ASSERT_EQ(run_in(folder, add_one + "0\n").status, 0);
}

const std::string checked_register = "登记册“" + std::string(data_file_name) + "”的日志“";

const check_case check_cases[] = {
    {"Clean", nothing, 0,
     "日志中每条记录的校验和都正确\n"
     "日志中有 4 次修改,每一次都从前一次留下的状态开始\n"
     "数据文件与第 4 号修改(TIME)留下的状态一致\n"
     "检查完毕:一切正常\n"},
    {"DamagedEntry", flip_a_byte_of_the_third_entry, 1,
     "问题:日志中第 3 条记录(从第 AT 字节起,共 SIZE 字节)已损坏,已在历史中标出\n"
     "日志中有 3 次修改,损坏的记录以外,每一次都从前一次留下的状态开始\n"
     "数据文件与第 4 号修改(TIME)留下的状态一致\n"
     "检查完毕:发现问题\n"},
    {"TransactionCutOut", cut_out_the_second_transaction, 1,
     "日志中每条记录的校验和都正确\n"
     "问题:第 3 号修改(TIME)不是从第 1 号修改(TIME)留下的状态开始的:其间登记册被改动过而没有记入日志\n"
     "数据文件与第 4 号修改(TIME)留下的状态一致\n"
     "检查完毕:发现问题\n"},
    {"ChangedFromOutside", change_from_outside, 1,
     "日志中每条记录的校验和都正确\n"
     "日志中有 4 次修改,每一次都从前一次留下的状态开始\n"
     "问题:数据文件在第 4 号修改(TIME)之后被其他程序改动过(文件的修改时间 TIME),下次保存时记入日志\n"
     "检查完毕:发现问题\n"},
    {"ChangeFromOutsideRecorded", change_from_outside_then_commit, 0,
     "日志中每条记录的校验和都正确\n"
     "日志中有 6 次修改(其中 1 次是已记入日志的其他程序的改动),每一次都从前一次留下的状态开始\n"
     "数据文件与第 6 号修改(TIME)留下的状态一致\n"
     "检查完毕:一切正常\n"},
};

// text with every what replaced by with.
std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// text with every time as the check writes it ("2026-03-01 08:00:00+00:00") written TIME.
std::string times_masked(std::string text)
{
    const std::string shape = "dddd-dd-dd dd:dd:dd+dd:dd";
    auto is_time_at = [&](std::size_t at) {
        for (std::size_t i = 0; i < shape.size(); ++i) {
            char c = text[at + i];
            bool fits = shape[i] == 'd' ? c >= '0' && c <= '9' : shape[i] == '+' ? c == '+' || c == '-' : c == shape[i];
            if (!fits)
                return false;
        }
        return true;
    };
    for (std::size_t at = 0; at + shape.size() <= text.size(); ++at)
        if (is_time_at(at))
            text.replace(at, shape.size(), "TIME");
    return text;
}

class Check : public ::testing::TestWithParam<check_case> {};

TEST_P(Check, SaysWhatItFoundAndExitsOneForAnyProblem)
{
    const check_case& c = GetParam();
    work_folder folder;
    ASSERT_EQ(run_in(folder, G(four_devices_added)).status, 0);
    std::string intact = file_in(folder, journal_name()).value();
    std::size_t third = entry_offsets(intact).at(2);
    std::string expected =
        replaced(replaced(c.found, "AT", std::to_string(third)), "SIZE", std::to_string(entry_size_at(intact, third)));
    c.spoil(folder);
    const std::optional<std::string> data = folder.data();
    const std::optional<std::string> journal = file_in(folder, journal_name());

    session_result checked = run_command(folder, {"check"});
    EXPECT_EQ(checked.status, c.status) << checked.errors;
    std::string found = times_masked(checked.output);
    EXPECT_EQ(found, G(checked_register + folder.path + "/" + journal_name() + "”\n" + expected));
    EXPECT_EQ(folder.data(), data) << "nothing written";
    EXPECT_EQ(file_in(folder, journal_name()), journal) << "nothing written";
    EXPECT_EQ(names_in(folder), (std::set<std::string>{data_file_name, journal_name()}));
}

INSTANTIATE_TEST_SUITE_P(Registers, Check, ::testing::ValuesIn(check_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Check, ARegisterWithNoJournalHoldsAndOneMissingOrInADatabaseOutOfReachCannotBeChecked)
{
    work_folder folder;
    session_result missing = run_command(folder, {"check"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "");
    EXPECT_EQ(missing.errors, G("labequip: 登记册“" + std::string(data_file_name) + "”不存在\n"));

    folder.put_data(block(scope));
    session_result unjournaled = run_command(folder, {"--file", data_file_name, "check"});
    EXPECT_EQ(unjournaled.status, 0) << unjournaled.errors;
    EXPECT_EQ(unjournaled.output,
              G("登记册“" + std::string(data_file_name) + "”没有日志:还没有保存过修改,没有可检查的历史\n"));

    // A database is checked where it is: one that cannot be reached cannot be checked.
    session_result database = run_command(folder, {"--database", "host=" + folder.path + "/none dbname=lab", "check"});
    EXPECT_EQ(database.status, 1);
    EXPECT_EQ(database.output, "");
    EXPECT_EQ(database.errors.rfind(G("labequip: 无法连接数据库“lab”"), 0), 0u) << database.errors;
    EXPECT_EQ(names_in(folder), (std::set<std::string>{data_file_name}));
}

}  // namespace
