// Moments as the history counts them (microseconds since 1970, UTC), and the local zone a test
// reads and writes them in.
#pragma once

#include "support/environment.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

constexpr std::int64_t second = 1000000;
// 2026-03-01T00:00:00Z
constexpr std::int64_t march_first = 1772323200 * second;

// Sets the local zone (a POSIX TZ rule) for one test and puts the old one back after it.
struct local_zone {
    // Reads the rule again once tz, destroyed first, has put the old one back.
    struct zone_read_again {
        ~zone_read_again() { tzset(); }
    };
    explicit local_zone(const char* rule) : tz("TZ", rule) { tzset(); }
    zone_read_again read_again;
    environment_variable tz;
};
