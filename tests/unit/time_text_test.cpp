// The times of the history: what each written form names, and how a moment is written, in zones
// given as POSIX TZ rules (no zone database needed).
#include "text/time_text.h"
#include "support/moments.h"

#include <gtest/gtest.h>

namespace {

// Checks parse_time and time_text against literal texts and moments counted in microseconds since
// 1970. Each parsed text gives a span whose first and last are both inside it, so expected ends
// are written as the next start less one. Every test that reads a local date or writes a time
// first sets a local_zone, because those results depend on the zone in force. The last test feeds
// time_text's output back to parse_time, tying the two together.
struct span_case {
    const char* text;
    std::int64_t first;
    std::int64_t last;
};

TEST(TimeText, EachFormNamesItsWholeSpan)
{
    // POSIX gives the offset to add to local time to reach UTC, so the zone east of Greenwich has
    // the minus sign.
    local_zone zone("CST-8");  // +08:00, no summer time
    // The digits written set the span's length: .5 covers a tenth of a second, 500000 to 599999
    // microseconds, and six decimals cover one microsecond. A seventh digit is cut off, not
    // rounded: .0000019 stays at microsecond 1.
    const span_case cases[] = {
        {"2026-03-01T00:00:00Z", march_first, march_first + second - 1},
        {"2026-03-01t08:00:00+08:00", march_first, march_first + second - 1},
        {"2026-03-01 08:00:00+08:00", march_first, march_first + second - 1},
        {"2026-02-28T19:00:00-05:00", march_first, march_first + second - 1},
        {"2026-03-01T00:00:00.5Z", march_first + second / 2, march_first + second / 2 + second / 10 - 1},
        {"2026-03-01T00:00:00.000001Z", march_first + 1, march_first + 1},
        {"2026-03-01T00:00:00.0000019Z", march_first + 1, march_first + 1},
        // A local date: the day in +08:00, from its midnight to the next one.
        {"2026-03-01", march_first - 8 * 3600 * second, march_first + 16 * 3600 * second - 1},
        {"2024-02-29", 1709164800 * second - 8 * 3600 * second, 1709251200 * second - 8 * 3600 * second - 1},
        {"2026-12-31", 1798675200 * second - 8 * 3600 * second, 1798761600 * second - 8 * 3600 * second - 1},
    };
    for (const span_case& c : cases) {
        time_span span{};
        ASSERT_TRUE(parse_time(c.text, span)) << c.text;
        EXPECT_EQ(span.first, c.first) << c.text;
        EXPECT_EQ(span.last, c.last) << c.text;
    }
}

TEST(TimeText, ALocalDayIsAsLongAsTheClockMakesIt)
{
    local_zone zone("EST5EDT,M3.2.0,M11.1.0");  // summer time from the second Sunday of March
    time_span spring{}, autumn{};
    ASSERT_TRUE(parse_time("2026-03-08", spring));
    ASSERT_TRUE(parse_time("2026-11-01", autumn));
    // The clock skips from 02:00 to 03:00 that day, so adding a fixed 24 hours to midnight would
    // fail here. The added 1 counts the inclusive last microsecond.
    EXPECT_EQ(spring.last + 1 - spring.first, 23 * 3600 * second);
    EXPECT_EQ(autumn.last + 1 - autumn.first, 25 * 3600 * second);
}

TEST(TimeText, RefusesWhatIsNoDateOrTimeOfDay)
{
    // A time of day needs seconds and a zone, and neither hour 24 nor second 60 is taken. Trailing
    // characters, even one space, refuse the whole text.
    const char* refused[] = {
        "",
        "yesterday",
        "2026-3-1",
        "2026-02-29",
        "2026-13-01",
        "2026-00-10",
        "2026-04-31",
        "2026-03-01T",
        "2026-03-01T08:00:00",
        "2026-03-01T24:00:00Z",
        "2026-03-01T08:60:00Z",
        "2026-03-01T08:00:60Z",
        "2026-03-01T08:00Z",
        "2026-03-01T08:00:00.Z",
        "2026-03-01T08:00:00+8:00",
        "2026-03-01T08:00:00+08",
        "2026-03-01T08:00:00+24:00",
        "2026-03-01T08:00:00Z ",
        "2026-03-01 ",
        "2026-03-01x",
    };
    for (const char* text : refused) {
        time_span span{};
        EXPECT_FALSE(parse_time(text, span)) << '"' << text << '"';
    }
}

TEST(TimeText, WritesTheLocalTimeWithItsOffsetAndReadsItBack)
{
    struct written_case {
        const char* zone;
        std::int64_t moment;
        const char* exact;
        const char* to_the_second;
    };
    // The moment -1 shows that rounding goes down, not towards zero: one microsecond before 1970
    // is 23:59:59 of the day before.
    const written_case cases[] = {
        {"CST-8", march_first + 250000, "2026-03-01T08:00:00.250000+08:00", "2026-03-01 08:00:00+08:00"},
        {"UTC0", march_first, "2026-03-01T00:00:00.000000+00:00", "2026-03-01 00:00:00+00:00"},
        {"NST3:30", march_first, "2026-02-28T20:30:00.000000-03:30", "2026-02-28 20:30:00-03:30"},
        {"EST5EDT,M3.2.0,M11.1.0", 1783000000 * second, "2026-07-02T09:46:40.000000-04:00",
         "2026-07-02 09:46:40-04:00"},
        {"UTC0", -1, "1969-12-31T23:59:59.999999+00:00", "1969-12-31 23:59:59+00:00"},
    };
    for (const written_case& c : cases) {
        local_zone zone(c.zone);
        EXPECT_EQ(time_text(c.moment, time_style::exact), c.exact) << c.zone;
        EXPECT_EQ(time_text(c.moment, time_style::to_the_second), c.to_the_second) << c.zone;
        time_span span{};
        // Only the exact style can return the same moment, since the other drops the fraction.
        ASSERT_TRUE(parse_time(time_text(c.moment, time_style::exact), span)) << c.exact;
        EXPECT_EQ(span.first, c.moment) << c.exact;
    }
}

}  // namespace
