// The same dialogue on a UTF-8 terminal: converted on its way out and in, the table aligned by
// display columns.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>

using namespace devices;
using namespace text;

namespace {

session_options utf8_terminal()
{
    session_options options;
    options.locale = "C.UTF-8";
    return options;
}

session_result run_utf8(const std::string& input, std::optional<std::string> data_file = std::string())
{
    return run_session(input, data_file, utf8_terminal());
}

// The display columns at which any of characters stands in a line.
std::vector<int> columns_of(const std::string& utf8_line, const std::wstring& characters)
{
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::vector<int> columns;
    std::mbstate_t state{};
    int column = 0;
    for (size_t at = 0; at < utf8_line.size();) {
        wchar_t character;
        size_t length = std::mbrtowc(&character, utf8_line.data() + at, utf8_line.size() - at, &state);
        if (length == 0 || length > utf8_line.size())
            return {};
        if (characters.find(character) != std::wstring::npos)
            columns.push_back(column);
        column += wcwidth(character);
        at += length;
    }
    return columns;
}

std::vector<int> bar_columns(const std::string& utf8_line)
{
    return columns_of(utf8_line, L"│");
}

TEST(Utf8Console, TheBannerAndNoticesArriveAsUtf8)
{
    session_result result = run_utf8("7\n0\n", std::nullopt);
    EXPECT_EQ(result.output, no_data_file + menu + wrong_choice + menu + bye);
}

TEST(Utf8Console, APromptShowsTheCurrentValueConverted)
{
    session_result result = run_utf8("3\n101\n1\n555\n", block(scope));
    EXPECT_EQ(result.output.substr(0, menu.size()), menu);
    EXPECT_NE(result.output.find(modify_question + "请输入新设备号(原来是 101 ):请输入新设备名称(原来是 示波器 ):"),
              std::string::npos);
}

TEST(Utf8Console, EveryBarOfTheTableStandsInItsColumn)
{
    std::string records = block(scope) + block({"7", "ab", "", "1", "", "", "", "", "", ""}) +
                          block({"一二", "ASCII", "四个汉字", "", "2020年1月", "否", "", "是", "", "报修"});
    session_result result = run_utf8("1\n0\n", records);
    std::vector<std::string> table;
    for (const std::string& line : lines_of(result.output))
        if (line.find("│") != std::string::npos || line.find("┌") != std::string::npos ||
            line.find("├") != std::string::npos || line.find("└") != std::string::npos)
            table.push_back(line);
    ASSERT_EQ(table.size(), 11u);  // top, two header lines, separator, three rows and separators, bottom
    // The first line follows the menu prompt, where the user's answer and its line end stand.
    EXPECT_EQ(table.front().substr(table.front().find("┌")),
              "┌────┬──────┬────────┬────┬──────────┬────┬──────────┬────┬────┬────┐");
    EXPECT_EQ(table.back(), "└────┴──────┴────────┴────┴──────────┴────┴──────────┴────┴────┴────┘");
    const std::vector<int> expected = {0, 5, 12, 21, 26, 37, 42, 53, 58, 63, 68};
    for (const std::string& line : table) {
        if (line.find("│") != std::string::npos) {
            EXPECT_EQ(bar_columns(line), expected) << line;
        }
    }
    EXPECT_NE(result.output.find("│一二│ ASCII│四个汉字│    │ 2020年1月│  否│          │  是│    │报修│\n"),
              std::string::npos);
}

// The lines of the record table in a transcript: from the top border to the bottom border.
std::vector<std::string> table_lines(const std::string& output)
{
    std::vector<std::string> table;
    for (const std::string& line : lines_of(output)) {
        std::size_t box = line.find_first_of("\xE2");  // every box-drawing character starts so
        bool drawn = false;
        for (const char* piece : {"┌", "│", "├", "└"})
            drawn = drawn || line.compare(box == std::string::npos ? 0 : box, 3, piece) == 0;
        if (drawn)
            table.push_back(line.substr(box));
    }
    return table;
}

// The display columns at which each bar, corner or junction of a line stands.
std::vector<int> box_columns(const std::string& utf8_line)
{
    return columns_of(utf8_line, L"┌┬┐│├┼┤└┴┘");
}

// Every line of the table has its bars and junctions in the same columns as the first.
void expect_one_column_per_bar(const std::vector<std::string>& table)
{
    ASSERT_FALSE(table.empty());
    std::vector<int> first = box_columns(table.front());
    EXPECT_EQ(first.size(), 11u);
    for (const std::string& line : table)
        EXPECT_EQ(box_columns(line), first) << line;
}

// Five- and six-character names, and a kind wider than its column.
const std::vector<std::string> wide_kind = {"2", "四个汉字", "五个汉字呀", "1", "2021", "否", "", "", "-", "-"};
const std::vector<std::string> six_character_name = {"3", "k", "六个汉字呀呀", "", "", "", "", "", "", ""};

TEST(Utf8Console, WiderValuesWidenTheirColumnsSoThatEveryBarStandsInOneColumn)
{
    session_result result = run_utf8("1\n0\n", block(scope) + block(wide_kind) + block(six_character_name));
    const std::string separator = "├────┼────────┼────────────┼────┼──────────┼────┼──────────┼────┼────┼────┤";
    // The kind column widens to 8 and the name column to 12; the headings stay centred.
    const std::vector<std::string> expected = {
        "┌────┬────────┬────────────┬────┬──────────┬────┬──────────┬────┬────┬────┐",
        "│设备│  设备  │  设备名称  │设备│ 设备购入 │是否│ 报废日期 │是否│破损│处理│",
        "│编号│  种类  │            │价格│   日期   │报废│          │损坏│耗费│方式│",
        separator,
        "│ 101│  示波器│      示波器│3000│   2020-01│  否│         -│   -│   -│   -│",
        separator,
        "│   2│四个汉字│  五个汉字呀│   1│      2021│  否│          │    │   -│   -│",
        separator,
        "│   3│       k│六个汉字呀呀│    │          │    │          │    │    │    │",
        separator,
        "└────┴────────┴────────────┴────┴──────────┴────┴──────────┴────┴────┴────┘",
    };
    EXPECT_EQ(table_lines(result.output), expected);
    expect_one_column_per_bar(table_lines(result.output));
}

TEST(Utf8Console, EachTableIsLaidOutForTheRecordsItShows)
{
    std::string records = block(scope) + block(wide_kind) + block(six_character_name);
    // Statistics shows the one 示波器: nothing widens for the devices it leaves out.
    session_result counted = run_utf8("4\n1\n示波器\n0\n", records);
    std::vector<std::string> table = table_lines(counted.output);
    ASSERT_EQ(table.size(), 7u);
    EXPECT_EQ(table.front(), "┌────┬──────┬────────┬────┬──────────┬────┬──────────┬────┬────┬────┐");
    // Query shows device 3 alone: only its name widens its column.
    session_result queried = run_utf8("6\n3\n0\n0\n", records);
    table = table_lines(queried.output);
    ASSERT_EQ(table.size(), 6u);
    EXPECT_EQ(table.front(), "┌────┬──────┬────────────┬────┬──────────┬────┬──────────┬────┬────┬────┐");
    EXPECT_EQ(table[4], "│   3│     k│六个汉字呀呀│    │          │    │          │    │    │    │");
    expect_one_column_per_bar(table);
}

TEST(Utf8Console, AListingWhereEveryValueFitsIsTodaysTableByteForByte)
{
    session_result result = run_utf8("1\n0\n", block(scope) + block(meter));
    const std::string separator = "├────┼──────┼────────┼────┼──────────┼────┼──────────┼────┼────┼────┤\n";
    EXPECT_EQ(result.output,
              menu +
                  "┌────┬──────┬────────┬────┬──────────┬────┬──────────┬────┬────┬────┐\n"
                  "│设备│ 设备 │设备名称│设备│ 设备购入 │是否│ 报废日期 │是否│破损│处理│\n"
                  "│编号│ 种类 │        │价格│   日期   │报废│          │损坏│耗费│方式│\n" +
                  separator + "│ 101│示波器│  示波器│3000│   2020-01│  否│         -│   -│   -│   -│\n" + separator +
                  "│ 102│万用表│  万用表│ 150│      2021│  否│         -│   -│   -│   -│\n" + separator +
                  "└────┴──────┴────────┴────┴──────────┴────┴──────────┴────┴────┴────┘\n\n\n\n\n" + menu + bye);
}

TEST(Utf8Console, StoredControlCharactersShowAsReplacementCharacters)
{
    // An escape sequence, a delete and a bell stored in a register, as a foreign file may hold.
    std::string record = block({"9", "\x7f", "a\x1b[31mb", "\x07", "", "", "", "", "", ""});
    session_result result = run_utf8("6\n9\n0\n3\n9\n1\n9 n k p t s d\n0\n", record);
    EXPECT_NE(result.output.find("│   9│     \uFFFD│ a\uFFFD[31mb│   \uFFFD│"), std::string::npos);
    EXPECT_NE(result.output.find("请输入新设备名称(原来是 a\uFFFD[31mb ):"), std::string::npos);
    EXPECT_EQ(result.output.find_first_of(std::string("\x1b\x7f\x07")), std::string::npos);
    // A session that only shows the device leaves the register's bytes as they were.
    EXPECT_EQ(run_utf8("6\n9\n0\n0\n", record).data, record);
}

TEST(Utf8Console, ABrokenFieldShowsReplacementCharacters)
{
    std::vector<std::string> fields = scope;
    std::string record = block(fields);
    record[10] = '\x81';  // a lead byte whose follower is a terminator
    record[11] = '\0';
    session_result result = run_utf8("6\n101\n", record);
    EXPECT_NE(result.output.find("│ 101│     \xEF\xBF\xBD│  示波器│"), std::string::npos);
}

TEST(Utf8Console, ChineseTokensAreStoredAsGbk)
{
    session_result result = run_utf8("2\n201 示波器 四个汉字 3000 2020年 否 -\n0\n0\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.data, block({"201", "示波器", "四个汉字", "3000", "2020年", "否", "-", "-", "-", "-"}));
}

struct refused_token {
    const char* name;
    std::string token;
    std::string notice;
};

void PrintTo(const refused_token& r, std::ostream* out)
{
    *out << r.name;
}

class Utf8Console : public ::testing::TestWithParam<refused_token> {};

TEST_P(Utf8Console, IsRefusedAndAskedAgain)
{
    // The name is asked for, refused, asked again and then given.
    session_result result = run_utf8("2\n201 示波器 " + GetParam().token + " 万用表 1 2 3 4\n0\n0\n");
    std::string name_prompt = "\n请输入设备名称:";
    EXPECT_NE(result.output.find(name_prompt + GetParam().notice + name_prompt + "\n请输入设备价格:"),
              std::string::npos);
    EXPECT_EQ(result.data, block({"201", "示波器", "万用表", "1", "2", "3", "4", "-", "-", "-"}));
}

INSTANTIATE_TEST_SUITE_P(Tokens, Utf8Console,
                         ::testing::Values(refused_token{"EightChineseCharacters", "一二三四五六七八", too_long(14)},
                                           refused_token{"Emoji", "表\xF0\x9F\x94\xAC", unstorable},
                                           refused_token{"InvalidUtf8", "\xE4\xB8", unstorable},
                                           refused_token{"LoneContinuationByte", "a\x80z", unstorable},
                                           refused_token{"OverlongForm", "a\xC0\xAFz", unstorable},
                                           refused_token{"Surrogate", "\xED\xA0\x80", unstorable}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Console, SevenChineseCharactersFillAKindExactly)
{
    session_result result = run_utf8("2\n201 一二三四五六七 n 1 2 3 4\n0\n0\n");
    ASSERT_TRUE(result.data);
    EXPECT_EQ(result.data->substr(10, 15), G("一二三四五六七") + std::string(1, '\0'));
}

// A locale that is not installed still names the terminal's codeset: typed UTF-8 is converted, not
// stored raw ("电脑" read back as "鐢佃剳").
class MissingLocale : public ::testing::TestWithParam<const char*> {};

TEST_P(MissingLocale, StillChoosesUtf8ByItsName)
{
    session_options options;
    options.locale = "";
    options.environment = {std::string("LANG=") + GetParam()};
    session_result result = run_session("2\n201 电脑 笔记本 1 2 3 4\n0\n0\n", std::string(), options);
    EXPECT_EQ(result.output.substr(0, menu.size()), menu);
    EXPECT_EQ(result.data, block({"201", "电脑", "笔记本", "1", "2", "3", "4", "-", "-", "-"}));
}

INSTANTIATE_TEST_SUITE_P(Utf8Console, MissingLocale, ::testing::Values("xx_YY.UTF-8", "zz_ZZ.utf8"));

}  // namespace
