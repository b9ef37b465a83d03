// labequip report: the year's report for the asset office, a page or JSON.
#pragma once

#include "app/register_choice.h"

#include <cstdint>
#include <string>

enum class report_format { html, json };

// What report's options ask: the period (a calendar year, this one by default, or from and to),
// the format and where it goes.
struct report_command_options {
    bool year_given = false;
    int year = 0;
    bool from_given = false;
    std::int64_t from = 0;  // microseconds since 1970, UTC: the first moment of the period
    bool to_given = false;
    std::int64_t to = 0;  // its last
    report_format format = report_format::html;
    std::string output_path;  // empty: standard output
};

// Writes the register's report for the period its options ask, to standard output or the output
// file, which is written whole or not at all. Returns the exit status: 0, 1 when the register or
// its history cannot be read or the output cannot be written, 2 for a period that has not begun.
int run_report(const register_choice& where, const report_command_options& options);
