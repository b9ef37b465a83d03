// The file calls' map refused, as for a file too large to map: the register is then read into
// memory.
#pragma once

#include "system/file_calls.h"

#include <cstdint>
#include <string>

inline bool refuse_map(storage_file, std::uint64_t, file_map&, std::string& reason)
{
    reason = "Cannot allocate memory";
    return false;
}
