// A stocktake's scans as a history shows them, among the changes.
#include "records/scan.h"

#include <algorithm>

namespace {

// Hands the scan's entries to show, its change as scan_change gives it.
void show_scan(const scan_record& scan, const std::function<void(const history_entry&)>& show)
{
    past_change shown = scan_change(scan);
    if (scan.positions.empty()) {
        show({&shown, past_record{}});
        return;
    }
    for (std::uint64_t position : scan.positions) {
        past_record marked;
        marked.position = position;
        show({&shown, marked});
    }
}

}  // namespace

past_change scan_change(const scan_record& scan)
{
    past_change shown;
    shown.time = scan.time;
    shown.op = change_op::scan;
    shown.user = scan.user;
    shown.number = scan.number;
    shown.size_before = shown.size_after = 0;
    for (std::uint64_t position : scan.positions)
        shown.size_before = shown.size_after = std::max(shown.size_after, position * record_size);
    return shown;
}

bool scan_shown(const scan_record& scan, const history_filter& filter)
{
    return scan.time >= filter.since && scan.time <= filter.until &&
           (!filter.by_number || scan.number == filter.number);
}

bool show_with_scans(
    const std::vector<scan_record>& scans,
    const std::function<bool(const std::function<void(const history_entry&)>& show)>& each_change_entry,
    const std::function<void(const history_entry&)>& show)
{
    std::size_t next = 0;
    bool read = each_change_entry([&](const history_entry& entry) {
        // A damaged entry's time is only where it may lie: the scans before it stay before it.
        for (; next < scans.size() && scans[next].time < entry.change->time; ++next)
            show_scan(scans[next], show);
        show(entry);
    });
    for (; read && next < scans.size(); ++next)
        show_scan(scans[next], show);
    return read;
}
