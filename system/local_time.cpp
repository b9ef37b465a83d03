// The local time, the same on every platform, over the platform's clock calls.
#include "system/platform.h"

#include "system/clock_calls.h"

bool local_time_of(std::int64_t seconds, local_time& local)
{
    std::tm parts{};
    long offset = 0;
    if (!local_clock_fields(seconds, parts, offset))
        return false;
    local = {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,           parts.tm_hour,
             parts.tm_min,         parts.tm_sec,     static_cast<int>(offset)};
    return true;
}

bool local_day_start(int year, int month, int day, std::int64_t& seconds)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_isdst = -1;  // whichever the zone's rules say holds at that midnight
    return moment_of_local_fields(parts, seconds);
}
