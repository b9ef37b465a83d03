// A stocktake's scans as either store keeps them: a device number read from a label, when and by
// whom, and the devices that bore it then. A scan changes no device.
#pragma once

#include "records/history_filter.h"
#include "records/node.h"
#include "records/past.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One scan, as a store recorded it.
struct scan_record {
    std::uint64_t id = 0;   // its number in the store, in the order the scans were made
    std::int64_t time = 0;  // microseconds since 1970, UTC
    std::string user;       // UTF-8
    std::string number;     // GBK bytes, as the records hold a number
    // The positions of the devices that bore the number when it was scanned (1 is the first), in
    // order; none for a number the register did not hold.
    std::vector<std::uint64_t> positions;
};

// A device that bears a number: its position and its record.
struct numbered_device {
    std::uint64_t position = 0;
    node record{};
};

// Whether a scan was recorded, or found the number scanned already in the stocktake.
enum class scan_recorded { recorded, seen_before, failed };

// Takes one scan; returns false to stop.
using scan_taker = std::function<bool(const scan_record& scan)>;

// ----- Scans in a history ----------------------------------------------------------------------

// The scan as a history shows it: a change of op scan, its number the one scanned.
past_change scan_change(const scan_record& scan);

// Whether the history that filter takes shows the scan: made in its span, and of its number when
// it follows one.
bool scan_shown(const scan_record& scan, const history_filter& filter);

// Hands to show, in the order they were made, the entries that each_change_entry hands on (each
// change's, in order) with the scans (in the order made), each scan before the first change made
// after it: one entry for each device it marked, one with position 0 for a number not held. Returns
// what each_change_entry returns.
bool show_with_scans(
    const std::vector<scan_record>& scans,
    const std::function<bool(const std::function<void(const history_entry&)>& show)>& each_change_entry,
    const std::function<void(const history_entry&)>& show);
