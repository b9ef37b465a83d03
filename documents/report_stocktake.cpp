// The report's stocktake: the scans made in the period, read through the register's table of
// calls as `stocktake --status` reads them, against the devices held at the period's end.
#include "documents/report.h"

#include "system/encoding.h"

#include <unordered_map>
#include <unordered_set>

namespace {

// The period's scans as the stocktake tells them: each position's last scan (the number it bore),
// and each number the register did not hold with its first scan.
struct period_scans {
    std::uint64_t count = 0;
    std::unordered_map<std::uint64_t, std::string> last_number;
    std::vector<scan_record> unknown;
    std::unordered_set<std::string> unknown_known;
};

// Takes the scans made from the period's start to its end.
bool read_period_scans(const held_register& the_register, const report_figures& f, period_scans& scans, failure& reason)
{
    return register_each_scan(
        the_register, f.asked.from, 0,
        [&](const scan_record& scan) {
            if (scan.time > f.to)
                return true;
            ++scans.count;
            for (std::uint64_t position : scan.positions)
                scans.last_number[position] = scan.number;
            if (scan.positions.empty() && scans.unknown_known.insert(scan.number).second)
                scans.unknown.push_back(scan);
            return true;
        },
        reason);
}

// Counts a device of the register at the period's end against the scans.
void take_device(report_stocktake& s, const period_scans& scans, const std::string& yes, std::uint64_t position,
                 const node& record)
{
    auto last = scans.last_number.find(position);
    bool seen = last != scans.last_number.end() && last->second == field_text(record, field::num);
    if (field_text(record, field::scrapped) == yes) {
        s.scrapped_seen += seen;
        return;
    }
    ++s.expected;
    if (seen)
        ++s.seen;
    else
        s.not_seen.push_back({position, record});
}

}  // namespace

report_gathered gather_report_stocktake(const held_register& the_register, bool at_end, report_figures& figures,
                                        failure& reason)
{
    period_scans scans;
    if (!read_period_scans(the_register, figures, scans, reason))
        return report_gathered::scans_unreadable;
    report_stocktake& s = figures.stocktake;
    s = report_stocktake{};
    if (scans.count == 0)
        return report_gathered::done;
    s.scans = scans.count;
    s.unknown = std::move(scans.unknown);
    std::string yes;
    utf8_to_gbk("是", yes);
    std::uint64_t position = 0;
    record_taker take = [&](const node& record) {
        take_device(s, scans, yes, ++position, record);
        return true;
    };
    bool read = !at_end || figures.to >= figures.asked.made_at
                    ? register_each_record(the_register, take, reason)
                    : register_each_record_at(the_register, figures.to, take, reason);
    return read ? report_gathered::done : report_gathered::register_unreadable;
}
