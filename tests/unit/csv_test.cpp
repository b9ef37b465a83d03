// CSV fields as they are written and read back, and the formula guard.
#include "exchange/csv.h"
#include "support/session.h"

#include <gtest/gtest.h>

namespace {

// These table-driven tests pin the CSV rules in both directions. Values go out through
// append_csv_field, or append_csv_value where the formula guard applies, and are compared with the
// exact field text. Text comes in through read_all, which turns rows into read_field values so
// that content, line and column are compared together. The guard_cases table serves two tests, so
// a value listed there is checked both for whether it needs a guard and for coming back unchanged
// when the guard is removed.
struct written {
    std::string value;
    std::string field;
};

// A quote inside a value is doubled and the whole field wrapped, so a value of one quote becomes
// four. A lone CR forces quoting too, although the reader does not end a row on it.
TEST(CsvWriter, QuotesAFieldOnlyWhenItHoldsACommaQuoteOrLineEnd)
{
    const written cases[] = {
        {"abc", "abc"},
        {"", ""},
        {"示波器", "示波器"},
        {"3,000", "\"3,000\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"a\nb", "\"a\nb\""},
        {"a\rb", "\"a\rb\""},
        {"it's", "it's"},
    };
    for (const written& c : cases) {
        std::string out;
        append_csv_field(out, c.value);
        EXPECT_EQ(out, c.field) << c.value;
    }
}

// The guard is applied before the quoting, so the apostrophe of =SUM(A1,B1) lands inside the
// quotes. An apostrophe by itself causes no quoting, as =1+1 shows.
TEST(CsvWriter, AGuardedValueIsQuotedWithItsApostrophe)
{
    const written cases[] = {
        {"=1+1", "'=1+1"},
        {"=SUM(A1,B1)", "\"'=SUM(A1,B1)\""},
        {"@\"x\"", "\"'@\"\"x\"\"\""},
        {"-5", "-5"},
    };
    for (const written& c : cases) {
        std::string out;
        append_csv_value(out, c.value);
        EXPECT_EQ(out, c.field) << c.value;
    }
}

struct guard_case {
    std::string value;
    bool guarded;
};

const guard_case guard_cases[] = {
    {"=1", true},     {"+1", true},      {"-1+1", true}, {"@cmd", true},   {"\tx", true},  {"\rx", true},
    {"'x", true},     {"'", true},       {"''", true},   {"'-5", true},    {"--5", true},  {"-.", true},
    {"-1.2.3", true}, {"-abc", true},    {"+", true},    {"-", false},     {"-5", false},  {"-0.5", false},
    {"-.5", false},   {"-5.", false},    {"12", false},  {"1.2.3", false}, {"abc", false}, {"", false},
    {"a=b", false},   {"示波器", false}, {" =1", false},
};

TEST(FormulaGuard, GuardsWhatASpreadsheetCouldRunAndNotPlainNumbers)
{
    for (const guard_case& c : guard_cases)
        EXPECT_EQ(needs_formula_guard(c.value), c.guarded) << c.value;
}

TEST(FormulaGuard, RemovingItGivesBackEveryValue)
{
    for (const guard_case& c : guard_cases) {
        std::string written = c.guarded ? "'" + c.value : c.value;
        EXPECT_EQ(remove_formula_guard(written), c.value) << c.value;
    }
}

// The apostrophe goes only if the rest would have needed a guard: 5 and -0.5 do not, so their
// apostrophes are data.
TEST(FormulaGuard, AnApostropheTheExportCouldNotHaveWrittenStays)
{
    for (std::string value : {"'abc", "'5", "'-", "'示波器", "'-0.5"})
        EXPECT_EQ(remove_formula_guard(value), value);
}

// ----- Reading --------------------------------------------------------------------------------

struct read_field {
    std::string text;
    std::size_t line;
    // Counted from 1 in characters, not bytes, at the opening quote if the field is quoted.
    std::size_t column;
    bool operator==(const read_field& o) const { return text == o.text && line == o.line && column == o.column; }
};

std::ostream& operator<<(std::ostream& out, const read_field& f)
{
    return out << '{' << testing::PrintToString(f.text) << ' ' << f.line << ':' << f.column << '}';
}

using rows = std::vector<std::vector<read_field>>;

// Every row of text, and how reading ended.
rows read_all(std::string text, text_encoding encoding, csv_read& ended)
{
    csv_reader reader = start_csv(text, 0, encoding);
    rows all;
    std::vector<csv_field> fields;
    // The result is stored in ended within the condition, so the value that stops the loop is what
    // the caller sees.
    while ((ended = read_csv_row(reader, fields)) == csv_read::row) {
        all.emplace_back();
        for (const csv_field& f : fields)
            all.back().push_back({std::string(f.text), f.line, csv_column(f)});
    }
    // The field whose quote stays open is the last in fields. It is added as a row of its own, and
    // the fields before it on that row are dropped.
    if (ended == csv_read::unterminated_quote)
        all.push_back({{std::string(fields.back().text), fields.back().line, csv_column(fields.back())}});
    return all;
}

struct read_case {
    const char* what;
    std::string text;
    rows expected;
};

// Quotes count as columns: in the quoted case the second field spans columns 7 to 18, doubled
// quotes included, so z stands at 20. A line end inside quotes advances the line, which puts c at
// 2:4. An empty line gives a row without fields, whereas a lone comma gives two empty ones.
TEST(CsvReader, GivesEachFieldWithItsLineAndColumn)
{
    const read_case cases[] = {
        {"CR LF", "a,b\r\ncc,d\r\n", {{{"a", 1, 1}, {"b", 1, 3}}, {{"cc", 2, 1}, {"d", 2, 4}}}},
        {"LF", "a,b\ncc,d\n", {{{"a", 1, 1}, {"b", 1, 3}}, {{"cc", 2, 1}, {"d", 2, 4}}}},
        {"no last line end", "a,b", {{{"a", 1, 1}, {"b", 1, 3}}}},
        {"quoted", "\"x,y\",\"say \"\"hi\"\"\",z\r\n", {{{"x,y", 1, 1}, {"say \"hi\"", 1, 7}, {"z", 1, 20}}}},
        {"empty quoted", "\"\",a\n", {{{"", 1, 1}, {"a", 1, 4}}}},
        {"over lines", "\"a\r\nb\",c\nd\n", {{{"a\r\nb", 1, 1}, {"c", 2, 4}}, {{"d", 3, 1}}}},
        {"empty fields", "a,,\n,\n", {{{"a", 1, 1}, {"", 1, 3}, {"", 1, 4}}, {{"", 2, 1}, {"", 2, 2}}}},
        {"last empty field", "a,", {{{"a", 1, 1}, {"", 1, 3}}}},
        {"empty line", "a\n\r\nb\n", {{{"a", 1, 1}}, {}, {{"b", 3, 1}}}},
        {"lone CR", "a\rb,c\n", {{{"a\rb", 1, 1}, {"c", 1, 5}}}},
        {"text after the closing quote", "\"a\"b,c\n", {{{"ab", 1, 1}, {"c", 1, 6}}}},
        {"Chinese", "设备编号,\"名,称\",x\n", {{{"设备编号", 1, 1}, {"名,称", 1, 6}, {"x", 1, 12}}}},
    };
    for (const read_case& c : cases) {
        csv_read ended;
        EXPECT_EQ(read_all(c.text, text_encoding::utf8, ended), c.expected) << c.what;
        EXPECT_EQ(ended, csv_read::end) << c.what;
    }
}

// 设备 takes four bytes but two columns, so the next field starts at column 4, where counting bytes
// would give 6.
TEST(CsvReader, CountsGbkCharactersAsColumns)
{
    csv_read ended;
    rows got = read_all(G("设备,\"名称\"\n示波器,x\n"), text_encoding::gbk, ended);
    rows expected = {{{G("设备"), 1, 1}, {G("名称"), 1, 4}}, {{G("示波器"), 2, 1}, {"x", 2, 5}}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(ended, csv_read::end);
}

TEST(CsvReader, NamesWhereAnUnterminatedQuoteOpens)
{
    const read_case cases[] = {
        {"first line", "a,\"bc\r\nd\n", {{{"\"bc\r\nd\n", 1, 3}}}},
        {"after Chinese", "x\n示,\"abc", {{{"x", 1, 1}}, {{"\"abc", 2, 3}}}},
        {"after a doubled quote", "\"a\"\"", {{{"\"a\"\"", 1, 1}}}},
    };
    for (const read_case& c : cases) {
        csv_read ended;
        rows got = read_all(c.text, text_encoding::utf8, ended);
        EXPECT_EQ(ended, csv_read::unterminated_quote) << c.what;
        // Stops here on an empty result, because back() on an empty vector is undefined.
        ASSERT_FALSE(got.empty()) << c.what;
        EXPECT_EQ(got.back().back().line, c.expected.back().back().line) << c.what;
        EXPECT_EQ(got.back().back().column, c.expected.back().back().column) << c.what;
    }
}

}  // namespace
