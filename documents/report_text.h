// What the report's page and its JSON both write of the figures: amounts, the register's GBK
// text as UTF-8, and the period's times.
#pragma once

#include "documents/report.h"

#include <cstdint>
#include <string>
#include <string_view>

// The title the page and the JSON carry.
constexpr const char* report_title = "实验室设备年度报表";

// fen as yuan with two decimals: "1200.50"; grouped, "1,200.50", for people.
std::string yuan_text(std::int64_t fen, bool grouped);

// Whether a sum is known at all: some amount was read, or there was none to read. A sum of only
// unreadable amounts is unknown, never a zero.
bool sum_known(const amount_sum& sum);

// The UTF-8 of a field's GBK bytes; a byte that is no GBK becomes U+FFFD.
std::string utf8_of_field(const node& record, field f);
std::string utf8_of_gbk(std::string_view gbk);

// Text that should be UTF-8 (a user's name), with what is not made U+FFFD.
std::string valid_utf8_text(std::string_view text);

// A device's date as its list shows it when the row rests on the date alone.
std::string local_day_text(std::int64_t moment);
