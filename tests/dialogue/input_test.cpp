// Answers the dialogue does not expect: tokens too long for their field, integers that are not,
// and input that ends in the middle of an operation.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

using namespace devices;
using namespace text;

namespace {

// Dialogues are played against a register holding the single device 101, and a run passes only if
// it prints exactly what is expected and still exits with status 0. The table of exchanges covers
// what the user sees; the single tests after it look at the stored register instead, to show that
// refused or unfinished answers leave nothing in it. The control characters at the end are checked
// both ways, in the output and in the record stored.
struct exchange {
    const char* name;
    std::string input;
    std::string expected;  // the whole output, one device loaded
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// exchange. Without it a failure would dump the object's raw bytes.
void PrintTo(const exchange& e, std::ostream* out)
{
    *out << e.name;
}

class Input : public ::testing::TestWithParam<exchange> {};

TEST_P(Input, WritesExactlyTheExpectedBytes)
{
    session_result result = run_session(G(GetParam().input), block(scope));
    EXPECT_EQ(result.output, G(GetParam().expected));
    EXPECT_EQ(result.status, 0);
}

// Needed twice in a row by RetypedFieldTooLongKeepsItsValue, before and after the refusal. It must
// stay above exchanges, which copies it while being initialised in order of definition.
const std::string modify_first_prompt = "请输入新设备号(原来是 101 ):";

// Limits are in bytes, and input is taken token by token, so what follows a refused token answers
// the repeated prompt. Ten digits exceed the number's 9; the 0 after them then ends adding. A key
// of 20 is refused while one of 19 is looked up. 4294967296 is 2^32, which would wrap to 0 in 32
// bits and quit if it were not rejected. In "2x a b c d e f" the 2 picks the menu item and x is
// left over as the device's number, with a to f filling the other six fields.
const exchange exchanges[] = {
    // Over-long tokens are refused whole, and the same prompt asks again.
    {"NumberTooLong", "2\n1234567890 0\n0\n",
     menu + add_hint + number_prompt + too_long(9) + number_prompt + menu + bye},
    {"KindTooLongInChinese", "2\n201 一二三四五六七八 表 a b c d\n0\n0\n",
     menu + add_hint + number_prompt + "\n请输入设备种类:" + too_long(14) + entry_prompts + added + entry_ended + menu +
         bye},
    {"KeyTooLong", "6\n12345678901234567890 0\n0\n",
     menu + query_hint + query_prompt + too_long(19) + query_prompt + not_found + menu + bye},
    {"KeyThatFitsIsLookedUp", "6\n1234567890123456789\n0\n", menu + query_hint + query_prompt + not_found + menu + bye},
    {"RetypedFieldTooLongKeepsItsValue", "3\n101\n1\n1234567890 7 a b c d e f\n0\n0\n",
     menu + modify_key_prompt + modify_question + modify_first_prompt + too_long(9) + modify_first_prompt +
         "请输入新设备名称(原来是 示波器 ):请输入新设备设备种类名称(原来是 示波器 ):"
         "请输入新设备报废日期名称(原来是 - ):请输入新设备是否报废(原来是 否 ):"
         "请输入新设备购买时间(原来是 2020-01 ):请输入新设备价格(原来是 3000 ):" +
         modified + modify_question + menu + bye},
    {"DamageTooLong", "5\n101\n1\n是否损坏 损坏 1 修\n0\n0\n",
     menu + damage_key_prompt + header + "│ 101│示波器│  示波器│3000│   2020-01│  否│         -│   -│   -│   -│" +
         bottom + damage_question + "请输入该设备是否损坏(原来是 - ):" + too_long(4) +
         "请输入该设备是否损坏(原来是 - ):" + "请输入该设备的破损耗费(原来是 - ):请输入该设备的处理方式(原来是 - ):" +
         damage_set + damage_question + menu + bye},

    // Integers that are not.
    {"MenuWordIsAWrongChoice", "abc 0\n", menu + wrong_choice + menu + bye},
    {"MenuSignAloneIsAWrongChoice", "- 0\n", menu + wrong_choice + menu + bye},
    {"MenuHugeNumberIsAWrongChoice", "99999999999999999999 4294967296 0\n",
     menu + wrong_choice + menu + wrong_choice + menu + bye},
    {"MenuNumberThenLetters", "2x a b c d e f\n0\n0\n", menu + one_entry + entry_ended + menu + bye},
    {"StatisticsWordReturnsToTheMenu", "4\nkind\n0\n", menu + classify_menu + menu + bye},
    {"ModifyQuestionAskedAgainAfterAWord", "3\n101\nno 0\n0\n",
     menu + modify_key_prompt + modify_question + modify_question + menu + bye},
    {"CostQuestionAskedAgainAfterAWord", "5\n101\n?? 0\n0\n",
     menu + damage_key_prompt + header + "│ 101│示波器│  示波器│3000│   2020-01│  否│         -│   -│   -│   -│" +
         bottom + damage_question + damage_question + menu + bye},

    // The end of input leaves as menu item 0 does.
    {"EndAtTheMenu", "", menu + bye},
    {"EndWhileAdding", "2\n201 万用表", menu + add_hint + number_prompt + "\n请输入设备种类:\n请输入设备名称:" + bye},
    {"EndInStatistics", "4\n", menu + classify_menu + bye},
    {"EndAtAKey", "6\n", menu + query_hint + query_prompt + bye},
};

// The name becomes the end of the test's name, as in
// Answers/Input.WritesExactlyTheExpectedBytes/KeyTooLong, so it must be unique in the table and
// hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Answers, Input, ::testing::ValuesIn(exchanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Only three of the seven answers of a new device are given.
TEST(Input, ARecordHalfEnteredAtTheEndOfInputIsNotAdded)
{
    session_result result = run_session(G("2\n201 万用表 表"), block(scope));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.data, block(scope));
}

// The pass has taken a new number and a new name when input stops at its third field; neither may
// reach the register.
TEST(Input, APassCutShortByTheEndOfInputIsNotCommitted)
{
    session_result result = run_session(G("3\n101\n1\n555 新名称"), block(scope));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.data, block(scope));
}

TEST(Input, NoHalfCharacterOfAnOverLongTokenIsEverStored)
{
    // Seven characters (14 bytes) fill the kind exactly; eight are refused, never cut to fit.
    session_result result = run_session(G("2\n201 一二三四五六七八 一二三四五六七 b c d e f\n0\n0\n"), std::string());
    // Stops the test here if there is no register, since the next line dereferences it.
    ASSERT_TRUE(result.data);
    // The kind starts at byte 10, after a number of up to 9 bytes and its terminator, and takes
    // 15: the 14 of the text and a closing zero.
    EXPECT_EQ(result.data->substr(10, 15), G("一二三四五六七") + std::string(1, '\0'));
}

// The token is a std::string because one of the cases contains a zero byte, which would end a C
// string early.
struct control_token {
    const char* name;
    std::string token;
};

void PrintTo(const control_token& c, std::ostream* out)
{
    *out << c.name;
}

class ControlCharacters : public ::testing::TestWithParam<control_token> {};

// A control character typed into a field would reach every later listing's terminal raw, so the
// token is refused and asked for again.
TEST_P(ControlCharacters, AreRefusedAndAskedAgain)
{
    // The k in front makes the control character come inside or at the end of a token, not at its
    // start. With that token refused whole, n answers the repeated prompt.
    session_result result = run_session("2\n201 k" + GetParam().token + " n 1 2 3 4 5\n0\n0\n", std::string());
    std::string kind_prompt = G("\n请输入设备种类:");
    EXPECT_NE(result.output.find(kind_prompt + G(unstorable) + kind_prompt), std::string::npos);
    // Every answer has moved up one field: n is the kind and 1 the name, with no trace of the k.
    EXPECT_EQ(result.data, block({"201", "n", "1", "2", "3", "4", "5", "-", "-", "-"}));
}

// None of these contains white space, so each stays a single token. Nul needs its length of 3
// spelled out, or the string would stop after the a.
INSTANTIATE_TEST_SUITE_P(Typed, ControlCharacters,
                         ::testing::Values(control_token{"Escape", "\x1b[31m"}, control_token{"ArrowKey", "\x1b[A"},
                                           control_token{"ClipboardSequence", "\x1b]52;c;aGk=\x07"},
                                           control_token{"Nul", std::string("a\0b", 3)},
                                           control_token{"Delete", "\x7f"}, control_token{"Backspace", "\x08"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
