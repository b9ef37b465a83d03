// The stores this build keeps a register in: one list per build, each store's table of calls.
#pragma once

#include "records/register_calls.h"

#include <cstddef>

struct store_list {
    const register_calls* const* stores;
    std::size_t count;
};

// The stores of this build.
extern const store_list build_stores;
