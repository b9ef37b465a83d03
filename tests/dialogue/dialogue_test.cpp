// Whole dialogues on the 80-column GBK console: typed input in, every byte written out.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

using namespace devices;
using namespace text;

namespace {

// The rows of the three devices in the table.
const std::string scope_row = "│ 101│示波器│  示波器│3000│   2020-01│  否│         -│   -│   -│   -│";
const std::string meter_row = "│ 102│万用表│  万用表│ 150│      2021│  否│         -│   -│   -│   -│";
// Has the same kind and name as scope_row, so statistics on 示波器 must give this row too and pass
// over meter_row.
const std::string old_scope_row = "│ 103│示波器│  示波器│5000│      2015│  是│      2023│  是│ 200│报修│";

// One case of the table below. An empty records list stands for a register file with nothing in
// it, not for a missing file: the expected output of such cases has no missing-file notice.
struct dialogue {
    const char* name;
    // Each inner list is one device's texts in stored order: number, kind, name, price, purchase
    // date, whether scrapped, scrap date, whether damaged, cost, handling.
    std::vector<std::vector<std::string>> records;
    std::string input;
    std::string expected;  // the whole output after the start, as UTF-8
};

// GoogleTest finds this by argument-dependent lookup and so shows a failing case by its name
// instead of dumping the struct's bytes.
void PrintTo(const dialogue& d, std::ostream* out)
{
    *out << d.name;
}

class Dialogue : public ::testing::TestWithParam<dialogue> {};

TEST_P(Dialogue, WritesExactlyTheExpectedBytes)
{
    const dialogue& d = GetParam();
    // Input and expectation are both converted to GBK before use, so the comparison also covers
    // column padding, which depends on GBK byte widths.
    session_result result = run_session(G(d.input), register_of(d.records));
    EXPECT_EQ(result.output, G(d.expected));
    EXPECT_EQ(result.status, 0);
}

// The strings are built from the rows above, which must stay defined first: objects of one file
// are initialised in order of appearance. Answers are split at white space, so one line may hold
// several. Numbers and kinds match whole: 10 and 1010 do not find 101, nor 示波 the kind 示波器. Modify
// asks in another order than the stored one (number, name, kind, scrap date, scrapped, purchase
// date, price), and the prompts of ModifyTwoPasses' second pass show what the first pass stored,
// such as 102 in place of 101.
const dialogue dialogues[] = {
    {"LeaveAtOnce", {}, "0\n", menu + bye},
    {"WrongChoices", {scope}, "-1\n7\n0\n", menu + wrong_choice + menu + wrong_choice + menu + bye},
    {"DispEmpty", {}, "1\n0\n", menu + nothing_to_show + menu + bye},
    {"DispEveryRecord",
     {scope, meter},
     "1\n0\n",
     menu + header + scope_row + separator + meter_row + separator + closing_bottom + menu + bye},
    {"DispSameNumberTwice",
     {scope, scope},
     "1\n0\n",
     menu + header + scope_row + separator + scope_row + separator + closing_bottom + menu + bye},
    {"AddTwoDevices",
     {},
     "2\n201 示波器 示波器 3000 2020 否 -\n202 万用表 万用表 150 2021 否 -\n0\n0\n",
     menu + one_entry + one_entry + entry_ended + menu + bye},
    {"AddZeroAtOnce", {scope}, "2\n0\n0\n", menu + entry_ended + menu + bye},
    {"AddDoubleZeroIsANumber", {}, "2\n00 a b c d e f\n   0\n0\n", menu + one_entry + entry_ended + menu + bye},
    {"AddedDeviceIsListedLast",
     {scope},
     "2\n102 万用表 万用表 150 2021 否 -\n0\n1\n0\n",
     menu + one_entry + entry_ended + menu + header + scope_row + separator + meter_row + separator + closing_bottom +
         menu + bye},
    {"ModifyEmpty", {}, "3\n0\n", menu + nothing_to_modify + menu + bye},
    {"ModifyNotFound", {scope}, "3\n10\n0\n", menu + modify_key_prompt + not_found + menu + bye},
    {"ModifyZeroAtOnce",
     {scope},
     "3\n101\n0\n1\n0\n",
     menu + modify_key_prompt + modify_question + menu + header + scope_row + separator + closing_bottom + menu + bye},
    {"ModifyTwoPasses",
     {scope},
     "3\n101\n1\n102 万用表 仪表 2020 否 2019 99\n-5\n103 b c d e f g\n0\n0\n",
     menu + modify_key_prompt + modify_question +
         "请输入新设备号(原来是 101 ):请输入新设备名称(原来是 示波器 ):"
         "请输入新设备设备种类名称(原来是 示波器 ):请输入新设备报废日期名称(原来是 - ):"
         "请输入新设备是否报废(原来是 否 ):请输入新设备购买时间(原来是 2020-01 ):"
         "请输入新设备价格(原来是 3000 ):" +
         modified + modify_question +
         "请输入新设备号(原来是 102 ):请输入新设备名称(原来是 万用表 ):"
         "请输入新设备设备种类名称(原来是 仪表 ):请输入新设备报废日期名称(原来是 2020 ):"
         "请输入新设备是否报废(原来是 否 ):请输入新设备购买时间(原来是 2019 ):"
         "请输入新设备价格(原来是 99 ):" +
         modified + modify_question + menu + bye},
    {"StatisticsEmpty", {}, "4\n0\n", menu + nothing_to_count + menu + bye},
    {"StatisticsByNameThreeMatches",
     {scope, meter, old_scope, scope},
     "4\n2\n示波器\n0\n",
     menu + classify_menu + name_prompt + header + scope_row + separator + old_scope_row + separator + scope_row +
         separator + bottom + "\n\t\t\t按设备名称示波器统计分类的有3条记录:\t\t\t\n\n\n\n\n" + menu + bye},
    {"StatisticsByKindNoMatch",
     {scope},
     "4\n1\n示波\n0\n",
     menu + classify_menu + kind_prompt + "\n\t\t\t按设备种类示波统计的结果为0个\t\t\n\n\n\n" + menu + bye},
    {"StatisticsOtherChoices",
     {scope},
     "4\n0\n4\n3\n4\n-1\n0\n",
     menu + classify_menu + menu + classify_menu + menu + classify_menu + menu + bye},
    {"CostEmpty", {}, "5\n0\n", menu + no_damage_data + menu + bye},
    {"CostNotFound", {scope}, "5\n999\n0\n", menu + damage_key_prompt + not_found + menu + bye},
    {"CostTwoPasses",
     {scope},
     "5\n101\n1\n是 120 报修\n2\n否 0 修好\n0\n0\n",
     menu + damage_key_prompt + header + scope_row + bottom + damage_question +
         "请输入该设备是否损坏(原来是 - ):请输入该设备的破损耗费(原来是 - ):"
         "请输入该设备的处理方式(原来是 - ):" +
         damage_set + damage_question +
         "请输入该设备是否损坏(原来是 是 ):请输入该设备的破损耗费(原来是 120 ):"
         "请输入该设备的处理方式(原来是 报修 ):" +
         damage_set + damage_question + menu + bye},
    {"QueryEmpty", {}, "6\n0\n", menu + nothing_to_query + menu + bye},
    {"QueryNotFound", {scope}, "6\n1010\n0\n", menu + query_hint + query_prompt + not_found + menu + bye},
    {"QueryShowsEarlierOfSameNumber",
     {scope, meter, old_scope},
     "6\n103\n102\n0\n0\n",
     menu + query_hint + query_prompt + header + old_scope_row + bottom + query_hint + query_prompt + header +
         meter_row + bottom + query_hint + query_prompt + not_found + menu + bye},
    {"SeveralAnswersOnOneLine",
     {scope},
     "1 2 0 0\n",
     menu + header + scope_row + separator + closing_bottom + menu + entry_ended + menu + bye},
};

// The name becomes the test's suffix, so each must be unique and made of letters and digits, as
// GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Operations, Dialogue, ::testing::ValuesIn(dialogues),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dialogue, TypicalRunAddsListsAndKeepsTheDevice)
{
    // Both sessions share this folder: the second must find the device in the file that the first
    // created on leaving.
    work_folder folder;
    session_result first = run_in(folder, G("2\n101 示波器 示波器 3000 2020-01 否 -\n0\n1\n0\n"));
    EXPECT_EQ(first.output, G(no_data_file + menu + one_entry + entry_ended + menu + header + scope_row + separator +
                              closing_bottom + menu + bye));
    EXPECT_EQ(first.status, 0);
    // The number's slot has ten bytes, here three of text and seven zeros, and the remaining 95 of
    // the record's 105 must equal the fixture's.
    EXPECT_EQ(first.data, G("101") + std::string(7, '\0') + block(scope).substr(10));

    // The file exists now, so the missing-file notice is gone. The first 0 is looked up as a
    // number, not found, and leads back to the menu; the second leaves.
    session_result second = run_in(folder, "6\n101\n0\n0\n");
    EXPECT_EQ(second.output, G(menu + query_hint + query_prompt + header + scope_row + bottom + query_hint +
                               query_prompt + not_found + menu + bye));
}

// A prompt left in an output buffer would still show up in the finished output of the other tests;
// a session that is watched while it waits for input reveals it.
TEST(Dialogue, PromptIsVisibleBeforeTheProgramWaits)
{
    work_folder folder;
    live_session live = start_live(folder);
    EXPECT_TRUE(live.wait_for(G("请输入你要操作的序号:")));
    live.type("2\n");
    EXPECT_TRUE(live.wait_for(G(number_prompt)));
    // The first 0 ends the entry of devices, the second leaves the program.
    live.type("0\n0\n");
    EXPECT_EQ(live.finish(), 0);
}

}  // namespace
