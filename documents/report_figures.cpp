// Gathering the report's figures over the register's table of calls: the changes of the period
// from its history, and the register at the period's start and end, taken back through that
// history (or rebuilt by the store), or by the devices' own dates where the history does not reach.
#include "documents/report.h"

#include "records/change_op.h"
#include "system/encoding.h"
#include "text/lenient_values.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

namespace {

// What one report's gathering holds while the register and its history are read.
struct gathering {
    report_figures& figures;
    std::string yes = {};  // 是, as the register's GBK fields hold it
    // The first moment the register is read at: the period's start where the history reaches it,
    // else the first moment the history covers.
    std::int64_t base = 0;
    bool dates_decide_end = false;  // the history does not reach the period's end either
    std::int64_t from_day = 0;      // the local day of the period's start, counted from 1970-01-01
    bool from_after_midnight = false;
    std::int64_t to_day = 0;
    std::unordered_map<std::string, std::size_t> kind_index = {};
    std::set<std::tuple<std::string, int, std::string>> listed = {};
    std::map<std::string, std::uint64_t> changes_by_user = {};
    // The register at the base moment and at the period's end, put together from the register as
    // it is and the history after them (each position a later change touched, as the first of
    // them found it), where every change after the base has its records.
    bool history_takes_back = true;
    std::unordered_map<std::uint64_t, record_image> before_base = {};
    std::unordered_map<std::uint64_t, record_image> before_end = {};
};

std::int64_t day_number(const calendar_date& date)
{
    return days_from_date(date.year, date.month, date.day);
}

// Whether a device's date (a day, a month standing for its first day) falls before the period.
bool before_period(const gathering& g, std::int64_t day)
{
    return day < g.from_day || (day == g.from_day && g.from_after_midnight);
}

// Whether the record's field says 是. A byte loop, asked of every device: a call of memcmp for
// two bytes cost more than the bytes.
bool says_yes(const gathering& g, const node& record, field f)
{
    std::string_view text = field_text(record, f);
    if (text.size() != g.yes.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != g.yes[i])
            return false;
    return true;
}

// The figures of the record's kind, made where the kind is new.
kind_figures& kind_of(gathering& g, const node& record)
{
    std::string kind(field_text(record, field::kind));
    auto found = g.kind_index.find(kind);
    if (found != g.kind_index.end())
        return g.figures.kinds[found->second];
    g.kind_index.emplace(kind, g.figures.kinds.size());
    g.figures.kinds.push_back(kind_figures{});
    g.figures.kinds.back().kind = kind;
    return g.figures.kinds.back();
}

// The figures of the month, or null for one outside the period.
month_figures* month_of(gathering& g, int year, int month)
{
    std::vector<month_figures>& months = g.figures.months;
    if (months.empty())
        return nullptr;
    long at = (static_cast<long>(year) - months.front().year) * 12 + (month - months.front().month);
    return at >= 0 && at < static_cast<long>(months.size()) ? &months[static_cast<std::size_t>(at)] : nullptr;
}

month_figures* month_of_moment(gathering& g, std::int64_t moment)
{
    calendar_date date{};
    local_date_of(moment, date);
    return month_of(g, date.year, date.month);
}

// Lists the record's field as unreadable, once for each device, field and value.
void list_unreadable(gathering& g, const node& record, field f)
{
    std::string number(field_text(record, field::num));
    std::string value(field_text(record, f));
    if (g.listed.emplace(number, static_cast<int>(f), value).second)
        g.figures.unreadable.push_back({number, f, value});
}

// Adds the amount the record's field holds to sum, or counts it unreadable and lists it.
// Returns whether it was read, with its fen.
bool add_amount(gathering& g, const node& record, field f, amount_sum& sum, std::int64_t& fen)
{
    if (read_amount(field_text(record, f), fen)) {
        sum.fen += fen;
        ++sum.summed;
        return true;
    }
    ++sum.unreadable;
    list_unreadable(g, record, f);
    return false;
}

void count_device(gathering& g, const node& record, device_sum& sum)
{
    std::int64_t fen = 0;
    ++sum.devices;
    add_amount(g, record, field::price, sum.value, fen);
}

// Counts the record among the devices held at the period's end: in the headline and its kind,
// its price read once for both.
void count_held_at_end(gathering& g, const node& record)
{
    std::int64_t fen = 0;
    device_sum& end = g.figures.end;
    bool read = add_amount(g, record, field::price, end.value, fen);
    ++end.devices;
    device_sum& of_kind = kind_of(g, record).held;
    ++of_kind.devices;
    if (read) {
        of_kind.value.fen += fen;
        ++of_kind.value.summed;
    } else {
        ++of_kind.value.unreadable;
    }
    if (says_yes(g, record, field::damaged))
        ++g.figures.damaged_at_end;
}

// Counts the record as added in the period, at moment (a transaction's) or by its purchase date.
void count_added(gathering& g, const node& record, std::int64_t moment, bool by_date, month_figures* month,
                 const std::string& user)
{
    count_device(g, record, g.figures.added);
    ++kind_of(g, record).added;
    if (month != nullptr)
        ++month->added;
    g.figures.added_devices.push_back({moment, by_date, record, user});
}

void count_scrapped(gathering& g, const node& record, std::int64_t moment, bool by_date, const std::string& user)
{
    count_device(g, record, g.figures.scrapped);
    ++kind_of(g, record).scrapped;
    g.figures.scrapped_devices.push_back({moment, by_date, record, user});
}

// ----- The register at a moment ------------------------------------------------------------------

// Takes a record of the register as the store rebuilt it at the period's start.
void take_at_start(gathering& g, const node& record)
{
    if (!says_yes(g, record, field::scrapped))
        count_device(g, record, g.figures.start);
}

// Takes a record of the register as it stood at the period's end.
void take_at_end(gathering& g, const node& record)
{
    if (!says_yes(g, record, field::scrapped))
        count_held_at_end(g, record);
}

// Takes a record of the register at the base moment, later than the period's start, for what the
// history does not tell: whether the device was held at the start (bought before it and not yet
// scrapped), added or scrapped in the period by its dates, and, where the history does not reach
// the end either, held at the end.
void take_by_dates(gathering& g, const node& record)
{
    written_date bought{};
    written_date gone{};
    bool bought_read = read_date(field_text(record, field::buy_time), bought);
    bool scrapped = says_yes(g, record, field::scrapped);
    bool gone_read = scrapped && read_date(field_text(record, field::scrap_date), gone);
    if (!bought_read)
        list_unreadable(g, record, field::buy_time);
    if (scrapped && !gone_read)
        list_unreadable(g, record, field::scrap_date);
    std::int64_t bought_day = day_number(bought.date);
    std::int64_t gone_day = day_number(gone.date);
    bool bought_by_end = !g.dates_decide_end || bought_day <= g.to_day;
    report_figures& f = g.figures;
    if (!bought_read)
        ++f.start.undated;
    else if (before_period(g, bought_day) && (!scrapped || (gone_read && !before_period(g, gone_day))))
        count_device(g, record, f.start);
    else if (before_period(g, bought_day) && scrapped && !gone_read)
        ++f.start.undated;
    if (bought_read && !before_period(g, bought_day) && bought_by_end)
        count_added(g, record, 0, true, month_of(g, bought.date.year, bought.date.month), "");
    if (gone_read && !before_period(g, gone_day) && (!g.dates_decide_end || gone_day <= g.to_day))
        count_scrapped(g, record, 0, true, "");
    if (!g.dates_decide_end)
        return;
    if (bought_read && bought_day <= g.to_day && (!scrapped || (gone_read && gone_day > g.to_day))) {
        count_held_at_end(g, record);
    } else if (!bought_read || (bought_day <= g.to_day && scrapped && !gone_read)) {
        ++f.end.undated;
        ++kind_of(g, record).held.undated;
    }
}

// Hands every record of the register as it stood at moment to take: the register as it is for a
// moment not earlier than the report's making.
bool read_register_at(const held_register& the_register, const gathering& g, std::int64_t moment,
                      const std::function<void(const node&)>& take, failure& reason)
{
    record_taker each = [&](const node& record) {
        take(record);
        return true;
    };
    if (moment >= g.figures.asked.made_at)
        return register_each_record(the_register, each, reason);
    return register_each_record_at(the_register, moment, each, reason);
}

// ----- The history of the period -----------------------------------------------------------------

bool whole(const record_image& image)
{
    return image.present && image.length == record_size;
}

// Counts the changes of the period by user, and those from outside or damaged. A store may hand
// on changes outside the period too, those its entries need; a stocktake's scans, which the
// history shows beside the changes, are none.
void take_changes(gathering& g, const std::vector<past_change>& happened)
{
    for (const past_change& c : happened) {
        if (c.op == change_op::scan)
            continue;
        if (c.time > g.base && (c.damaged || c.op == change_op::outside))
            g.history_takes_back = false;
        if (c.time <= g.figures.asked.from || c.time > g.figures.to)
            continue;
        if (c.damaged) {
            ++g.figures.damaged_entries;
            continue;
        }
        ++g.changes_by_user[c.user];
        if (c.op == change_op::outside)
            ++g.figures.outside_changes;
    }
}

// Takes one record a change of the period touched: a device added or scrapped after the base
// moment (before it the dates tell), a repair at any time of the period.
void take_entry(gathering& g, const history_entry& entry)
{
    const past_change& c = *entry.change;
    if (c.op == change_op::scan)
        return;
    const past_record& r = entry.record;
    bool partial = (r.before.present && !whole(r.before)) || (r.after.present && !whole(r.after));
    if (c.time > g.base && (c.damaged || partial))
        g.history_takes_back = false;
    if (g.history_takes_back && c.time > g.base)
        g.before_base.emplace(r.position, r.before);
    if (g.history_takes_back && c.time > g.figures.to)
        g.before_end.emplace(r.position, r.before);
    if (c.time <= g.figures.asked.from || c.time > g.figures.to || c.damaged || !whole(entry.record.after))
        return;
    node after{};
    node before{};
    record_from(entry.record.after.bytes, after);
    bool was = whole(entry.record.before);
    if (was)
        record_from(entry.record.before.bytes, before);
    bool same_device = was && field_text(before, field::num) == field_text(after, field::num);
    if (c.time > g.base && !same_device)
        count_added(g, after, c.time, false, month_of_moment(g, c.time), c.user);
    if (c.time > g.base && same_device && !says_yes(g, before, field::scrapped) && says_yes(g, after, field::scrapped))
        count_scrapped(g, after, c.time, false, c.user);
    bool repaired = field_text(before, field::damaged) != field_text(after, field::damaged) ||
                    field_text(before, field::cost) != field_text(after, field::cost);
    if (c.op != change_op::damage || !same_device || !repaired)
        return;
    reported_repair repair{c.time, after, c.user, false, 0};
    ++g.figures.repairs;
    repair.cost_read = add_amount(g, after, field::cost, g.figures.repair_cost, repair.cost_fen);
    amount_sum& of_kind = kind_of(g, after).repair_cost;
    month_figures* month = month_of_moment(g, c.time);
    if (repair.cost_read) {
        of_kind.fen += repair.cost_fen;
        ++of_kind.summed;
        if (month != nullptr) {
            month->repair_cost.fen += repair.cost_fen;
            ++month->repair_cost.summed;
        }
    } else {
        ++of_kind.unreadable;
        if (month != nullptr)
            ++month->repair_cost.unreadable;
    }
    g.figures.repair_list.push_back(repair);
}

// ----- The period --------------------------------------------------------------------------------

// Every month of the period, from its start's to its end's.
void lay_out_months(gathering& g)
{
    calendar_date first{};
    calendar_date last{};
    local_date_of(g.figures.asked.from, first);
    local_date_of(g.figures.to, last);
    g.from_day = day_number(first);
    g.to_day = day_number(last);
    std::int64_t midnight = 0;
    g.from_after_midnight = local_date_start(first, midnight) && g.figures.asked.from > midnight;
    for (int year = first.year, month = first.month; year < last.year || (year == last.year && month <= last.month);) {
        month_figures m;
        m.year = year;
        m.month = month;
        g.figures.months.push_back(m);
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
}

// A moment before the history's first change is before it whatever lies later; where the first
// moment that can be shown is later than that change, what stops the history there is asked of the
// moment just before it: another program's change, or a damaged entry.
void refine_basis(const held_register& the_register, gathering& g, std::int64_t earliest)
{
    std::int64_t before = 0;
    failure ignored;
    switch (register_check_moment(the_register, earliest - 1, before, ignored)) {
    case as_of_check::before_outside:
        g.figures.basis = report_basis::before_outside;
        break;
    case as_of_check::before_damaged:
        g.figures.basis = report_basis::before_damaged;
        break;
    default:
        break;
    }
}

// Where the history reaches back to: the base moment the register is rebuilt at first, and what
// the figures before it rest on. Returns false with the reason when the history cannot be read.
bool find_base(const held_register& the_register, gathering& g, failure& reason)
{
    report_figures& f = g.figures;
    std::int64_t earliest = 0;
    switch (register_check_moment(the_register, f.asked.from, earliest, reason)) {
    case as_of_check::showable:
        g.base = f.asked.from;
        return true;
    case as_of_check::unreadable:
        return false;
    case as_of_check::no_history:
        f.basis = report_basis::no_history;
        earliest = f.asked.made_at;
        break;
    case as_of_check::before_first:
        f.basis = report_basis::before_journal;
        refine_basis(the_register, g, earliest);
        break;
    case as_of_check::before_outside:
        f.basis = report_basis::before_outside;
        break;
    case as_of_check::before_damaged:
        f.basis = report_basis::before_damaged;
        break;
    }
    g.base = earliest;
    f.covered_from = earliest;
    g.dates_decide_end = earliest > f.to;
    return true;
}

void sort_figures(gathering& g)
{
    report_figures& f = g.figures;
    std::sort(f.kinds.begin(), f.kinds.end(), [](const kind_figures& a, const kind_figures& b) {
        return std::make_tuple(-a.held.value.fen, -static_cast<std::int64_t>(a.held.devices), a.kind) <
               std::make_tuple(-b.held.value.fen, -static_cast<std::int64_t>(b.held.devices), b.kind);
    });
    for (const auto& [user, changes] : g.changes_by_user)
        f.users.push_back({user, changes});
    std::stable_sort(f.users.begin(), f.users.end(),
                     [](const user_changes& a, const user_changes& b) { return a.changes > b.changes; });
}

// Takes a record of the register at the base moment: at the period's start, or later by dates.
void take_at_base(gathering& g, const node& record)
{
    if (g.figures.basis == report_basis::history)
        take_at_start(g, record);
    else
        take_by_dates(g, record);
}

// Takes a record of the register at the period's end, where the dates do not decide it.
void take_end(gathering& g, const node& record)
{
    if (!g.dates_decide_end)
        take_at_end(g, record);
}

// The images a register is taken back to, by position, to be met in order as the register as it is
// is read: a lookup in the map for each of a million records took a quarter of a report's time.
struct taken_back {
    std::vector<std::pair<std::uint64_t, const record_image*>> in_order;
    std::size_t next = 0;
};

taken_back in_position_order(const std::unordered_map<std::uint64_t, record_image>& before)
{
    taken_back back;
    back.in_order.reserve(before.size());
    for (const auto& [position, image] : before)
        back.in_order.emplace_back(position, &image);
    std::sort(back.in_order.begin(), back.in_order.end());
    return back;
}

// The record at position (met in order) as the register taken back has it: none where the image
// is of a position beyond the register's end then, and record itself where no later change touched
// it.
const node* as_taken_back(taken_back& back, std::uint64_t position, const node* record, node& taken)
{
    if (back.next == back.in_order.size() || back.in_order[back.next].first != position)
        return record;
    const record_image* image = back.in_order[back.next++].second;
    if (!image->present)
        return nullptr;
    return &record_from(image->bytes, taken);
}

// Takes the positions beyond the register's end as it is that stood in the register taken back,
// in order.
void take_beyond(taken_back& back, const std::function<void(const node&)>& take)
{
    node record{};
    for (; back.next < back.in_order.size(); ++back.next)
        if (back.in_order[back.next].second->present)
            take(record_from(back.in_order[back.next].second->bytes, record));
}

// Reads the register at the base moment and at the period's end in one pass over the register as
// it is, each position a change after them touched taken back through the history already read,
// rather than have the store rebuild each through its past again (bench/README.md has the figures).
bool read_as_taken_back(const held_register& the_register, gathering& g, failure& reason)
{
    taken_back to_base = in_position_order(g.before_base);
    taken_back to_end = in_position_order(g.before_end);
    std::uint64_t position = 0;
    node at_base{};
    node at_end{};
    bool read = register_each_record(
        the_register,
        [&](const node& record) {
            ++position;
            if (const node* r = as_taken_back(to_base, position, &record, at_base))
                take_at_base(g, *r);
            if (const node* r = as_taken_back(to_end, position, &record, at_end))
                take_end(g, *r);
            return true;
        },
        reason);
    if (!read)
        return false;
    take_beyond(to_base, [&](const node& record) { take_at_base(g, record); });
    take_beyond(to_end, [&](const node& record) { take_end(g, record); });
    return true;
}

// Reads the register as the store rebuilds it at the base moment, and at the period's end where
// that is another register: for a history with a change after the base that has no records.
bool read_as_rebuilt(const held_register& the_register, gathering& g, failure& reason)
{
    const report_figures& f = g.figures;
    bool end_is_base = g.dates_decide_end || (g.base >= f.asked.made_at && f.to >= f.asked.made_at);
    bool read = read_register_at(
        the_register, g, g.base,
        [&](const node& record) {
            take_at_base(g, record);
            if (end_is_base)
                take_end(g, record);
        },
        reason);
    if (read && !end_is_base)
        read = read_register_at(
            the_register, g, f.to, [&](const node& record) { take_at_end(g, record); }, reason);
    return read;
}

}  // namespace

report_gathered gather_report(const held_register& the_register, const report_request& asked, report_figures& figures,
                              failure& reason)
{
    figures = report_figures{};
    figures.asked = asked;
    figures.to = std::min(asked.to, asked.made_at);
    gathering g{figures};
    utf8_to_gbk("是", g.yes);
    lay_out_months(g);
    if (!find_base(the_register, g, reason))
        return report_gathered::history_unreadable;
    history_filter after_start;
    after_start.since = asked.from + 1;
    bool history_read = register_history(
        the_register, after_start, [&](const std::vector<past_change>& happened) { take_changes(g, happened); },
        [&](const history_entry& entry) { take_entry(g, entry); }, reason);
    if (!history_read)
        return report_gathered::history_unreadable;
    bool read =
        g.history_takes_back ? read_as_taken_back(the_register, g, reason) : read_as_rebuilt(the_register, g, reason);
    if (!read)
        return report_gathered::register_unreadable;
    report_gathered stocktake = gather_report_stocktake(the_register, !g.dates_decide_end, figures, reason);
    if (stocktake != report_gathered::done)
        return stocktake;
    sort_figures(g);
    return report_gathered::done;
}
