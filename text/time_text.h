// Times as the history writes them and as the command line takes them: RFC 3339 with the local
// clock's offset, and a local date. A moment is a count of microseconds since 1970 (UTC), as the
// journal keeps it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The moments a written time names, from its first microsecond to its last: "2026-03-01" names
// the whole local day, "2026-03-01T10:00:00+08:00" a whole second, "…:00.5+08:00" a tenth of one.
struct time_span {
    std::int64_t first;
    std::int64_t last;
};

// Reads text as RFC 3339 (a date, "T" or a space, a time of day with an optional fraction of a
// second, then "Z" or an offset ±hh:mm), or as a local date YYYY-MM-DD. Returns false when it is
// neither, or names no real date or time of day.
bool parse_time(std::string_view text, time_span& span);

// How a moment is written: to the microsecond with "T" (JSON, for programs), or to the second
// with a space (a table and CSV, for people). Both are RFC 3339 in local time with its offset.
enum class time_style { exact, to_the_second };

// The moment as time_style has it: "2026-03-01T10:00:00.250000+08:00" or "2026-03-01 10:00:00+08:00".
// Where the system cannot tell the local time, it is written in UTC ("+00:00").
std::string time_text(std::int64_t moment, time_style style);

// ----- The calendar ---------------------------------------------------------------------------
// The proleptic Gregorian calendar, as RFC 3339 counts it.

// A day of the calendar.
struct calendar_date {
    int year;
    int month;  // 1 to 12
    int day;    // 1 to the month's days
};

bool is_leap_year(int year);

// The days of the month (1 to 12) in year.
int days_in_month(int year, int month);

// The days from 1970-01-01 to the date (negative before it).
std::int64_t days_from_date(int year, int month, int day);

// The local date of the moment (the UTC date where the system cannot tell the local time).
// Returns true.
bool local_date_of(std::int64_t moment, calendar_date& date);

// The moment the local day date begins. Returns false when the system cannot tell it.
bool local_date_start(const calendar_date& date, std::int64_t& moment);
