// The two calls into the platform's clock that the local time of system/platform.h is read
// through: the same rules on every platform, each platform's own 64-bit time functions.
#pragma once

#include <cstdint>
#include <ctime>

// The local clock's fields at the moment seconds after 1970 (UTC), and how far that clock is
// ahead of UTC then. Returns false when the system cannot tell them.
bool local_clock_fields(std::int64_t seconds, std::tm& parts, long& offset_seconds);

// The moment, in seconds after 1970 (UTC), that the local clock's fields stand for (tm_isdst
// as mktime takes it). Returns false when the system cannot tell it.
bool moment_of_local_fields(std::tm& parts, std::int64_t& seconds);
