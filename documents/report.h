// The year's report for the asset office: what the register held and was worth at a period's
// start and end, what was added, scrapped and repaired in it, by kind and by month, and which
// values could not be read. Its figures are gathered once over the register's table of calls,
// so that a data file and a database give the same report; the page (HTML) and JSON are both
// written from them.
#pragma once

#include "records/node.h"
#include "records/past.h"
#include "records/reason.h"
#include "register/register.h"
#include "text/time_text.h"

#include <cstdint>
#include <string>
#include <vector>

// What a report is asked for: its period (moments in microseconds since 1970, UTC, both
// included), the time it is made at and by whom, and the register's name as the page shows it.
struct report_request {
    std::int64_t from = 0;
    std::int64_t to = 0;  // later than made_at: the period ends at made_at
    std::int64_t made_at = 0;
    std::string made_by;        // UTF-8
    std::string register_name;  // UTF-8
    bool in_database = false;   // the register's history is the database's changes, not a journal
};

// A sum of amounts (prices, costs) in fen, and how many could not be read and are not in it.
struct amount_sum {
    std::int64_t fen = 0;
    std::uint64_t summed = 0;
    std::uint64_t unreadable = 0;
};

// A count of devices and their value. undated: devices left out because a date that decides
// whether they belong (a purchase time, a scrap date) could not be read.
struct device_sum {
    std::uint64_t devices = 0;
    amount_sum value;
    std::uint64_t undated = 0;
};

// Where the figures of the period's first part come from: the history reaches back to the
// period's start (covered), or only to covered_from, before which they rest on the devices' own
// purchase and scrap dates, for the reason why.
enum class report_basis { history, before_journal, before_outside, before_damaged, no_history };

// A device added or scrapped: when (the transaction's time, or by_date its purchase or scrap
// date alone), the record after it, and who.
struct reported_device {
    std::int64_t time = 0;
    bool by_date = false;
    node record{};
    std::string user;  // UTF-8; empty by date
};

// A repair: a damage pass that changed 是否损坏 or 破损耗费; its cost is the 破损耗费 it left.
struct reported_repair {
    std::int64_t time = 0;
    node record{};
    std::string user;
    bool cost_read = false;
    std::int64_t cost_fen = 0;
};

// A value no lenient form reads, left out of every sum: the device's number and the value (GBK).
struct unreadable_value {
    std::string number;
    field f;
    std::string value;
};

// The figures of one kind (its GBK bytes), devices and value at the period's end.
struct kind_figures {
    std::string kind;
    device_sum held;
    std::uint64_t added = 0;
    std::uint64_t scrapped = 0;
    amount_sum repair_cost;
};

// The figures of one month of the period (local time).
struct month_figures {
    int year = 0;
    int month = 0;
    std::uint64_t added = 0;
    amount_sum repair_cost;
};

// The changes one user made in the period.
struct user_changes {
    std::string user;  // UTF-8
    std::uint64_t changes = 0;
};

// The stocktake of the period: its scans (those made in it) against the devices held at its end,
// as `stocktake --status` counts them. The devices expected are those whose 是否报废 is not 是;
// a device is seen where the last scan of its position in the period bore its number.
struct report_stocktake {
    std::uint64_t scans = 0;  // none: the period had no stocktake, of which the report says nothing
    std::uint64_t expected = 0;
    std::uint64_t seen = 0;                 // of the expected
    std::uint64_t scrapped_seen = 0;        // scrapped devices scanned, which are not counted
    std::vector<numbered_device> not_seen;  // the expected devices not seen, in register order
    std::vector<scan_record> unknown;       // each number the register did not hold: its first scan
};

struct report_figures {
    report_request asked;
    std::int64_t to = 0;  // the period's end: asked.to, or made_at where that is earlier
    report_basis basis = report_basis::history;
    std::int64_t covered_from = 0;  // basis not history (nor no_history): the history is whole from here on
    device_sum start;               // devices held (not scrapped) at the start, their value
    device_sum end;
    device_sum added;
    device_sum scrapped;
    std::uint64_t damaged_at_end = 0;  // held at the end with 是否损坏 是
    std::uint64_t repairs = 0;
    amount_sum repair_cost;
    std::uint64_t outside_changes = 0;  // changes from outside the program in the period
    std::uint64_t damaged_entries = 0;  // damaged pieces of the journal in the period
    std::vector<kind_figures> kinds;    // by value at the end, largest first
    std::vector<month_figures> months;  // in order, every month of the period
    std::vector<user_changes> users;    // most changes first
    std::vector<reported_device> added_devices;
    std::vector<reported_device> scrapped_devices;
    std::vector<reported_repair> repair_list;
    std::vector<unreadable_value> unreadable;
    report_stocktake stocktake;
};

// What stopped a report's gathering.
enum class report_gathered { done, history_unreadable, register_unreadable, scans_unreadable };

// Gathers the report's figures from the register: the register at the period's start and end
// (rebuilt by the store as of those moments, or by the devices' dates where its history does not
// reach), and the history's changes in the period. Returns done, or what could not be read with
// the store's reason.
report_gathered gather_report(const held_register& the_register, const report_request& asked, report_figures& figures,
                              failure& reason);

// Gathers the stocktake of the period into figures.stocktake: the scans made from its start to
// its end, against the register at its end where the store can rebuild that (at_end), else the
// register as it is. Returns done, or what could not be read with the store's reason.
report_gathered gather_report_stocktake(const held_register& the_register, bool at_end, report_figures& figures,
                                        failure& reason);

// The most rows a list of the page shows; the rest are in the JSON.
constexpr std::size_t page_list_rows = 500;

// Appends the page: one HTML file, its CSS and its SVG charts inline, no script, nothing fetched.
void write_report_page(const report_figures& figures, std::string& out);

// Appends the same figures as JSON, every list whole.
void write_report_json(const report_figures& figures, std::string& out);
