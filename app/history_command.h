// labequip history, and the register's past that export --as-of writes.
#pragma once

#include "app/register_access.h"
#include "app/register_choice.h"
#include "exchange/history.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What history's options ask: the entries it shows, and in which form.
struct history_command_options {
    history_format shown = history_format::table;
    history_filter filter;
};

// Writes the register's history as its options ask (a table, CSV or JSON) to standard output.
// Returns the exit status: 0, or 1 when the journal cannot be read or a field is not valid GBK
// (said on standard error). A register with no journal has an empty history.
int run_history(const register_choice& where, const history_command_options& options);

// Checks that the register held (none when it is missing) can be shown as it stood at moment.
// Returns false with problem, the message for report_problem (naming the earliest moment it can
// show), when it cannot.
bool open_past_for_command(const command_register& the_register, std::int64_t moment, std::string& problem);

// Hands every record of the register as it stood at moment, checked by open_past_for_command,
// to take, in register order, until take returns false. Returns false with problem, the message
// for report_problem, when the register or its past cannot be read.
bool read_past_for_command(const command_register& the_register, std::int64_t moment,
                           const std::function<bool(const node&)>& take, std::string& problem);
