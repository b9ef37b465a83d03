// Prices and dates as people type them into the register's free-text fields, read leniently: a
// price "1200", "1,200", "1200元", "￥1200.50"; a date "2026-3-1", "2026/3/1", "2026.3",
// "2026-03", "20260301", "2026年3月", "2026-03-01", "2026年3月1日". The fields are GBK; what is
// read in none of these forms is unreadable, never a zero.
#pragma once

#include "text/time_text.h"

#include <cstdint>
#include <string_view>

// Reads a price or a cost (GBK) as fen, hundredths of a yuan: digits, their thousands grouped by
// commas or not, at most two decimals, "￥" or "¥" before them or "元" after them, spaces around.
// Returns false when the text is in no such form (empty, a word, a minus, "12,00").
bool read_amount(std::string_view gbk, std::int64_t& fen);

// A date as a device's field holds it: a month written without its day stands for its first.
struct written_date {
    calendar_date date;
    bool day_given;
};

// Reads a purchase time or scrap date (GBK): a four-digit year, then its month and maybe its day
// after "-", "/" or "." (the same each time), or after "年" with "月" (and "日"), or eight digits
// YYYYMMDD; spaces around. Returns false when the text is in no such form or names no real date.
bool read_date(std::string_view gbk, written_date& date);
