// Which records a history shows, asked of either store.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

// Which records a history shows.
struct history_filter {
    bool by_number = false;
    std::string number;                                             // GBK bytes, as the records hold it
    std::int64_t since = std::numeric_limits<std::int64_t>::min();  // microseconds since 1970, UTC
    std::int64_t until = std::numeric_limits<std::int64_t>::max();  // both included
};
