// Prices and dates read in each form people type them, and refused in every other: what is
// refused is listed by the report and left out of its sums, never read as a zero.
#include "support/session.h"
#include "text/lenient_values.h"

#include <gtest/gtest.h>

namespace {

// Runs two tables of typed texts, one of amounts and one of dates, through read_amount and
// read_date. Each text is turned into GBK by G before it is read, and the reader's verdict is
// checked first. The values are compared just for the texts that should be readable, so the zeros
// in the refused rows are filler.
struct amount_case {
    const char* typed;  // UTF-8; the field holds its GBK bytes
    bool readable;
    std::int64_t fen;
};

TEST(LenientValues, AmountsInEachFormAndNoOther)
{
    // Amounts are in hundredths, so a single decimal digit counts tens: 1,200.5 gives 120050.
    // Commas must part groups of exactly three digits, a point needs digits on both sides, and
    // blanks may stand around the amount but not inside it. In 1200美元 the ending 元 is accepted
    // alone, but the 美 before it is not.
    const amount_case cases[] = {
        {"1200", true, 120000},
        {"1,200", true, 120000},
        {"1200元", true, 120000},
        {"￥1200.50", true, 120050},
        {"￥1,200.5元", true, 120050},
        {" 12.05 ", true, 1205},
        {"0", true, 0},
        {"1,234,567", true, 123456700},
        {"999999999", true, 99999999900},
        {"", false, 0},
        {"-", false, 0},
        {"-5", false, 0},
        {"12,00", false, 0},
        {"1,2345", false, 0},
        {"12345,678", false, 0},
        {"1.", false, 0},
        {".5", false, 0},
        {"1.234", false, 0},
        {"1200美元", false, 0},
        {"约1200", false, 0},
        {"1 200", false, 0},
        {"￥", false, 0},
        {"元", false, 0},
    };
    for (const amount_case& c : cases) {
        // Starts at -1, which no row expects, so a reader that accepts "0" without storing a
        // result still fails.
        std::int64_t fen = -1;
        EXPECT_EQ(read_amount(G(c.typed), fen), c.readable) << c.typed;
        if (c.readable) {
            EXPECT_EQ(fen, c.fen) << c.typed;
        }
    }
}

struct date_case {
    const char* typed;
    bool readable;
    int year, month, day;
    // False when the text names just a year and month; the day then reads as 1, so 2026.3 and
    // 2026-3-1 give the same date and differ here.
    bool day_given;
};

TEST(LenientValues, DatesInEachFormAndNoOther)
{
    // Both separators must match, the year needs four digits, and the day must exist in that
    // month: 29 February passes for 2024 and not for 2025. Once 年 is used, 月 and 日 must close
    // their numbers.
    const date_case cases[] = {
        {"2026-3-1", true, 2026, 3, 1, true},
        {"2026/3/1", true, 2026, 3, 1, true},
        {"2026.3", true, 2026, 3, 1, false},
        {"2026-03", true, 2026, 3, 1, false},
        {"20260301", true, 2026, 3, 1, true},
        {"2026年3月", true, 2026, 3, 1, false},
        {"2026-03-01", true, 2026, 3, 1, true},
        {"2026年3月1日", true, 2026, 3, 1, true},
        {"2026年12月31日", true, 2026, 12, 31, true},
        {"2024-2-29", true, 2024, 2, 29, true},
        {"2026.11.30", true, 2026, 11, 30, true},
        {"2025-2-29", false, 0, 0, 0, false},
        {"2026-13", false, 0, 0, 0, false},
        {"2026-0-1", false, 0, 0, 0, false},
        {"2026-3/1", false, 0, 0, 0, false},
        {"2026-003", false, 0, 0, 0, false},
        {"26-3-1", false, 0, 0, 0, false},
        {"2026", false, 0, 0, 0, false},
        {"2026年", false, 0, 0, 0, false},
        {"2026年3", false, 0, 0, 0, false},
        {"2026年3月1", false, 0, 0, 0, false},
        {"20261301", false, 0, 0, 0, false},
        {"去年三月", false, 0, 0, 0, false},
        {"", false, 0, 0, 0, false},
        {"-", false, 0, 0, 0, false},
    };
    for (const date_case& c : cases) {
        // Made afresh for each text, so no value from the row before can satisfy the checks.
        written_date read{};
        EXPECT_EQ(read_date(G(c.typed), read), c.readable) << c.typed;
        if (!c.readable)
            continue;
        EXPECT_EQ(read.date.year, c.year) << c.typed;
        EXPECT_EQ(read.date.month, c.month) << c.typed;
        EXPECT_EQ(read.date.day, c.day) << c.typed;
        EXPECT_EQ(read.day_given, c.day_given) << c.typed;
    }
}

}  // namespace
