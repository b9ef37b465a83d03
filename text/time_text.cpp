// Writing and reading the times of the history.
#include "text/time_text.h"

#include "system/platform.h"

#include <cstdio>

namespace {

// Turns moments, counted in microseconds since 1970, into written local times and calendar dates,
// and reads such text back into the span of moments it names. Reading moves one index through the
// text: each small reader steps it past what it took, and parse_time accepts a time of day only if
// the index ends at the end of the text. Writing splits a moment into whole seconds and a
// remainder, asks the system for the local time, and falls back on plain UTC arithmetic. Nothing
// is kept between calls.
constexpr std::int64_t micros_per_second = 1000000;
constexpr std::int64_t seconds_per_day = 86400;

// ----- The calendar ---------------------------------------------------------------------------
// The proleptic Gregorian calendar, as RFC 3339 counts it, in plain arithmetic (the days of a
// 400-year era), so that a UTC time needs no call of the system.

// The date days after 1970-01-01, with the time of day of the second within it.
local_time utc_time_of(std::int64_t seconds)
{
    // Rounded down, not towards zero, so that of_day stays within 0 to 86399. Second -1 gives day
    // -1 and of_day 86399, which is 23:59:59 on 1969-12-31.
    std::int64_t days =
        seconds >= 0 ? seconds / seconds_per_day : -((-seconds + seconds_per_day - 1) / seconds_per_day);
    std::int64_t of_day = seconds - days * seconds_per_day;
    // Days are counted from 0000-03-01 here. A year that starts in March has its leap day last, so
    // the lengths of the earlier months never depend on it.
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t day_of_era = z - era * 146097;
    // The divisions take out the leap days before dividing by 365. Day 1460, the leap day ending
    // the era's fourth year, becomes 1459 and stays in year 3; without this it would fall in year
    // 4.
    std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months count from March as 0, and five of them in a row from there hold 153 days. Day 31
    // gives mp 1 and day 1, the first of April.
    std::int64_t mp = (5 * day_of_year + 2) / 153;
    int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February end a year counted from March, so they belong to the next calendar
    // year.
    int year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
    return {year,
            month,
            day,
            static_cast<int>(of_day / 3600),
            static_cast<int>(of_day / 60 % 60),
            static_cast<int>(of_day % 60),
            0};
}

// ----- Reading ----------------------------------------------------------------------------

// Reads exactly count digits at text[at], moving at past them.
bool take_digits(std::string_view text, std::size_t& at, int count, int& value)
{
    // On failure the index and value are left partly advanced, so a caller has to give up and not
    // try another form from there.
    value = 0;
    for (int i = 0; i < count; ++i, ++at) {
        if (at >= text.size() || text[at] < '0' || text[at] > '9')
            return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

bool take_char(std::string_view text, std::size_t& at, char c)
{
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

// Reads YYYY-MM-DD at text[at], a real date.
bool take_date(std::string_view text, std::size_t& at, int& year, int& month, int& day)
{
    // The month is checked before days_in_month is called, because that function uses it as an
    // index.
    return take_digits(text, at, 4, year) && take_char(text, at, '-') && take_digits(text, at, 2, month) &&
           take_char(text, at, '-') && take_digits(text, at, 2, day) && month >= 1 && month <= 12 && day >= 1 &&
           day <= days_in_month(year, month);
}

// Reads an optional fraction of a second at text[at]: the microseconds it starts with, and
// how many microseconds its last digit spans.
void take_fraction(std::string_view text, std::size_t& at, std::int64_t& micros, std::int64_t& spanned)
{
    micros = 0;
    // With no fraction the time names a whole second. Each digit read narrows the span tenfold:
    // ".5" leaves 500000 micros and a span of 100000.
    spanned = micros_per_second;
    if (at >= text.size() || text[at] != '.')
        return;
    std::size_t digits = at + 1;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == at + 1)
        return;  // a point with no digit: the time is malformed, and its end shows it
    // Digits after the sixth are passed over but add nothing: ".1234567" gives 123456 and a span
    // of 1.
    for (std::size_t i = at + 1; i < digits; ++i)
        if (spanned > 1) {
            spanned /= 10;
            micros += (text[i] - '0') * spanned;
        }
    at = digits;
}

// Reads "Z" or ±hh:mm at text[at] into seconds east of UTC.
bool take_offset(std::string_view text, std::size_t& at, std::int64_t& offset)
{
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
        offset = 0;
        return true;
    }
    if (at >= text.size() || (text[at] != '+' && text[at] != '-'))
        return false;
    int sign = text[at++] == '-' ? -1 : 1;
    int hours, minutes;
    if (!take_digits(text, at, 2, hours) || !take_char(text, at, ':') || !take_digits(text, at, 2, minutes) ||
        hours > 23 || minutes > 59)
        return false;
    offset = sign * (hours * 3600 + minutes * 60);
    return true;
}

// The span of the local day of the date: from its start to the start of the next, less one.
bool local_day_span(int year, int month, int day, time_span& span)
{
    int next_year = year, next_month = month, next_day = day + 1;
    if (next_day > days_in_month(year, month)) {
        next_day = 1;
        if (++next_month > 12) {
            next_month = 1;
            ++next_year;
        }
    }
    // The end comes from the start of the next day, not from adding 86400 seconds, since a day on
    // which the clocks change is shorter or longer.
    std::int64_t start, next;
    if (!local_day_start(year, month, day, start) || !local_day_start(next_year, next_month, next_day, next))
        return false;
    span = {start * micros_per_second, next * micros_per_second - 1};
    return true;
}

}  // namespace

bool is_leap_year(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

std::int64_t days_from_date(int year, int month, int day)
{
    // The inverse of utc_time_of, again with years starting in March. For 1970-01-01, y is 1969,
    // the era 4, the day of the year 306 and the day of the era 135080, which comes to 0.
    std::int64_t y = month <= 2 ? year - 1 : year;
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t year_of_era = y - era * 400;
    std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

bool parse_time(std::string_view text, time_span& span)
{
    std::size_t at = 0;
    int year, month, day;
    if (!take_date(text, at, year, month, day))
        return false;
    if (at == text.size())
        return local_day_span(year, month, day, span);
    int hour, minute, second;
    std::int64_t micros, spanned, offset;
    if (at >= text.size() || (text[at] != 'T' && text[at] != 't' && text[at] != ' '))
        return false;
    ++at;
    if (!take_digits(text, at, 2, hour) || !take_char(text, at, ':') || !take_digits(text, at, 2, minute) ||
        !take_char(text, at, ':') || !take_digits(text, at, 2, second) || hour > 23 || minute > 59 || second > 59)
        return false;
    take_fraction(text, at, micros, spanned);
    if (!take_offset(text, at, offset) || at != text.size())
        return false;
    // The offset is seconds east of UTC, so it is subtracted: 10:00:00+08:00 is 02:00:00 UTC.
    std::int64_t seconds =
        days_from_date(year, month, day) * seconds_per_day + hour * 3600 + minute * 60 + second - offset;
    span.first = seconds * micros_per_second + micros;
    span.last = span.first + spanned - 1;
    return true;
}

std::string time_text(std::int64_t moment, time_style style)
{
    // Rounded down, so micros is never negative: moment -1 is second -1 with 999999 micros.
    std::int64_t seconds =
        moment >= 0 ? moment / micros_per_second : -((-moment + micros_per_second - 1) / micros_per_second);
    int micros = static_cast<int>(moment - seconds * micros_per_second);
    local_time t;
    if (!local_time_of(seconds, t))
        t = utc_time_of(seconds);
    // The sign is printed on its own, so the minutes are taken from the absolute value: -19800
    // seconds gives 330, written "-05:30".
    int offset_minutes = (t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds) / 60;
    char fraction[16] = "";
    if (style == time_style::exact)
        std::snprintf(fraction, sizeof fraction, ".%06d", micros);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d%s%c%02d:%02d", t.year, t.month, t.day,
                  style == time_style::exact ? 'T' : ' ', t.hour, t.minute, t.second, fraction,
                  t.offset_seconds < 0 ? '-' : '+', offset_minutes / 60, offset_minutes % 60);
    return text;
}

bool local_date_of(std::int64_t moment, calendar_date& date)
{
    // Rounded down as in time_text, so both give a moment before 1970 the same date.
    std::int64_t seconds =
        moment >= 0 ? moment / micros_per_second : -((-moment + micros_per_second - 1) / micros_per_second);
    local_time t;
    if (!local_time_of(seconds, t))
        t = utc_time_of(seconds);
    date = {t.year, t.month, t.day};
    return true;
}

bool local_date_start(const calendar_date& date, std::int64_t& moment)
{
    std::int64_t seconds = 0;
    // On failure moment is left as the caller had it.
    if (!local_day_start(date.year, date.month, date.day, seconds))
        return false;
    moment = seconds * micros_per_second;
    return true;
}
