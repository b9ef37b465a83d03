// labequip stocktake: a device number a line from standard input, each found device recorded
// as seen, and a summary at the end; and --status, every device with when and by whom it was last
// seen in the stocktake.
#pragma once

#include "app/register_choice.h"
#include "exchange/history.h"

#include <cstdint>

// What stocktake's options ask: the stocktake's first moment, and whether only its state is shown.
struct stocktake_command_options {
    bool since_given = false;  // otherwise the first day of this year, local time
    std::int64_t since = 0;    // microseconds since 1970, UTC
    bool status = false;
    bool format_given = false;
    history_format shown = history_format::table;  // --status's
};

// Reads numbers from standard input and records each scan, or (--status) writes the stocktake's
// state. Returns the exit status: 0, or 1 when the register cannot be read or a scan recorded (said
// on standard error).
int run_stocktake(const register_choice& where, const stocktake_command_options& options);
