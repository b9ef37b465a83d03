// Moments as the history counts them (microseconds since 1970, UTC), and the local zone a test
// reads and writes them in.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

constexpr std::int64_t second = 1000000;
// 2026-03-01T00:00:00Z
constexpr std::int64_t march_first = 1772323200 * second;

// Sets the local zone (a POSIX TZ rule) for one test and puts the old one back after it.
struct local_zone {
    explicit local_zone(const char* rule)
    {
        const char* old = std::getenv("TZ");
        had = old != nullptr;
        if (had)
            saved = old;
        setenv("TZ", rule, 1);
        tzset();
    }
    ~local_zone()
    {
        if (had)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    local_zone(const local_zone&) = delete;
    local_zone& operator=(const local_zone&) = delete;
    bool had = false;
    std::string saved;
};
