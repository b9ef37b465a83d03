// The report's figures as JSON, for scripts: the page's figures, every list whole.
#include "documents/report.h"

#include "documents/report_text.h"
#include "text/json.h"

namespace {

// Appends "key": and the member's separator before it.
void append_key(std::string& out, bool& first, std::string_view key)
{
    // The flag belongs to the object being written: it is true right after its '{', so the first
    // member gets no comma and each later one does. Every nested object needs a flag of its own.
    if (!first)
        out += ',';
    first = false;
    append_json_string(out, key);
    out += ':';
}

// The text has to be UTF-8 already; callers with stored text pass it through utf8_of_field,
// utf8_of_gbk or valid_utf8_text first.
void append_string(std::string& out, bool& first, std::string_view key, std::string_view utf8)
{
    append_key(out, first, key);
    append_json_string(out, utf8);
}

void append_count(std::string& out, bool& first, std::string_view key, std::uint64_t count)
{
    append_key(out, first, key);
    out += std::to_string(count);
}

// Where the moment is not known its value is ignored and null is written; the key stays, so a
// script finds the same members in every object.
void append_time(std::string& out, bool& first, std::string_view key, std::int64_t moment, bool known)
{
    append_key(out, first, key);
    if (known)
        append_json_string(out, time_text(moment, time_style::exact));
    else
        out += "null";
}

// An amount in yuan as a JSON number with two decimals; null where nothing of it could be read.
void append_amount(std::string& out, bool& first, std::string_view key, const amount_sum& sum)
{
    append_key(out, first, key);
    // The amount goes in without quotes, so its text must be a bare JSON number: 120050 fen
    // becomes 1200.50. The page's calls pass true here instead, for text that people read.
    out += sum_known(sum) ? yuan_text(sum.fen, false) : "null";
    // The two counts are siblings of the amount, not nested under it: the key "value" gives value,
    // value_summed and value_unreadable in the same object. They are written even when the amount
    // is null, so a script can tell how much a sum leaves out.
    append_count(out, first, std::string(key) + "_summed", sum.summed);
    append_count(out, first, std::string(key) + "_unreadable", sum.unreadable);
}

void append_device_sum(std::string& out, bool& first, std::string_view key, const device_sum& sum)
{
    append_key(out, first, key);
    // A fresh flag for the nested object: the outer one is false by now, and using it would write
    // a comma straight after the brace.
    bool inner = true;
    out += '{';
    append_count(out, inner, "devices", sum.devices);
    append_amount(out, inner, "value", sum.value);
    append_count(out, inner, "undated", sum.undated);
    out += '}';
}

// These words are part of the output that scripts match on, and some differ from the enumerators'
// names, so renaming an enumerator must not change them. The switch has no default, which lets a
// compiler warn when a new enumerator is not handled.
const char* basis_word(report_basis basis)
{
    switch (basis) {
    case report_basis::history:
        return "history";
    case report_basis::before_journal:
        return "history_starts_later";
    case report_basis::before_outside:
        return "outside_change";
    case report_basis::before_damaged:
        return "damaged_entry";
    case report_basis::no_history:
        return "no_history";
    }
    return "history";
}

// The member names come from shape_of, so a change of a field's name there changes the JSON too.
// Values are written as strings, prices and dates included, so one that can't be read as a number
// still appears as text.
void append_fields(std::string& out, bool& first, const node& record, std::initializer_list<field> fields)
{
    for (field f : fields)
        append_string(out, first, shape_of(f).name, utf8_of_field(record, f));
}

// Takes no flag from the caller and starts with a comma, so it may only follow another member of
// the top-level object.
void append_devices(std::string& out, std::string_view key, const std::vector<reported_device>& list)
{
    out += ",\n";
    append_json_string(out, key);
    out += ":[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        const reported_device& d = list[i];
        // Each device starts on a line of its own, with the comma before every row but the first;
        // an empty list comes out as [].
        out += i == 0 ? "\n{" : ",\n{";
        bool first = true;
        // A device placed in the period by its date has no transaction time, so time is null and
        // by_date is true; the date itself is among the fields below.
        append_time(out, first, "time", d.time, !d.by_date);
        append_key(out, first, "by_date");
        out += d.by_date ? "true" : "false";
        append_fields(
            out, first, d.record,
            {field::num, field::kind, field::name, field::price, field::buy_time, field::scrapped, field::scrap_date});
        append_string(out, first, "user", valid_utf8_text(d.user));
        out += '}';
    }
    out += "]";
}

void append_headline(std::string& out, const report_figures& f)
{
    out += ",\n\"headline\":{";
    bool first = true;
    append_device_sum(out, first, "start", f.start);
    append_device_sum(out, first, "end", f.end);
    append_device_sum(out, first, "added", f.added);
    append_device_sum(out, first, "scrapped", f.scrapped);
    append_count(out, first, "damaged_at_end", f.damaged_at_end);
    append_count(out, first, "repairs", f.repairs);
    append_amount(out, first, "repair_cost", f.repair_cost);
    append_count(out, first, "outside_changes", f.outside_changes);
    append_count(out, first, "damaged_entries", f.damaged_entries);
    out += "}";
    out += ",\n\"changes_by_user\":[";
    for (std::size_t i = 0; i < f.users.size(); ++i) {
        out += i == 0 ? "{" : ",{";
        bool inner = true;
        append_string(out, inner, "user", valid_utf8_text(f.users[i].user));
        append_count(out, inner, "changes", f.users[i].changes);
        out += '}';
    }
    out += "]";
}

void append_kinds(std::string& out, const report_figures& f)
{
    out += ",\n\"kinds\":[";
    for (std::size_t i = 0; i < f.kinds.size(); ++i) {
        const kind_figures& k = f.kinds[i];
        out += i == 0 ? "\n{" : ",\n{";
        bool first = true;
        append_string(out, first, "kind", utf8_of_gbk(k.kind));
        // The held sum is spread flat into the kind's object, unlike the headline, where
        // append_device_sum nests each sum under its key.
        append_count(out, first, "devices", k.held.devices);
        append_amount(out, first, "value", k.held.value);
        append_count(out, first, "undated", k.held.undated);
        append_count(out, first, "added", k.added);
        append_count(out, first, "scrapped", k.scrapped);
        append_amount(out, first, "repair_cost", k.repair_cost);
        out += '}';
    }
    out += "]";
}

void append_months(std::string& out, const report_figures& f)
{
    out += ",\n\"months\":[";
    for (std::size_t i = 0; i < f.months.size(); ++i) {
        const month_figures& m = f.months[i];
        out += i == 0 ? "\n{" : ",\n{";
        bool first = true;
        // The month is padded to two digits: year 2026 and month 3 give 2026-03, month 11 gives
        // 2026-11.
        std::string month = std::to_string(m.year) + (m.month < 10 ? "-0" : "-") + std::to_string(m.month);
        append_string(out, first, "month", month);
        append_count(out, first, "added", m.added);
        append_amount(out, first, "repair_cost", m.repair_cost);
        out += '}';
    }
    out += "]";
}

void append_repairs(std::string& out, const report_figures& f)
{
    out += ",\n\"repairs\":[";
    for (std::size_t i = 0; i < f.repair_list.size(); ++i) {
        const reported_repair& r = f.repair_list[i];
        out += i == 0 ? "\n{" : ",\n{";
        bool first = true;
        append_time(out, first, "time", r.time, true);
        append_fields(out, first, r.record,
                      {field::num, field::kind, field::name, field::damaged, field::cost, field::handleway});
        // The cost field above is the text of the record; this is the amount read from it, or null
        // where cost_read is false.
        append_key(out, first, "cost_value");
        out += r.cost_read ? yuan_text(r.cost_fen, false) : "null";
        append_string(out, first, "user", valid_utf8_text(r.user));
        out += '}';
    }
    out += "]";
}

// The stocktake of the period, every list whole; null where the period had no scan.
void append_stocktake(std::string& out, const report_figures& f)
{
    const report_stocktake& s = f.stocktake;
    out += ",\n\"stocktake\":";
    // The key is already written, so a value must follow it before returning, or the document
    // would not parse.
    if (s.scans == 0) {
        out += "null";
        return;
    }
    out += '{';
    bool first = true;
    append_count(out, first, "scans", s.scans);
    append_count(out, first, "expected", s.expected);
    append_count(out, first, "seen", s.seen);
    append_count(out, first, "scrapped_seen", s.scrapped_seen);
    // From here the commas are written by hand, which holds because the four counts always come
    // before. The lists have no count of their own: their lengths are the figures the page shows.
    out += ",\n\"not_seen\":[";
    for (std::size_t i = 0; i < s.not_seen.size(); ++i) {
        out += i == 0 ? "\n{" : ",\n{";
        bool inner = true;
        append_count(out, inner, "position", s.not_seen[i].position);
        append_fields(out, inner, s.not_seen[i].record, {field::num, field::kind, field::name});
        out += '}';
    }
    out += "],\n\"unknown\":[";
    for (std::size_t i = 0; i < s.unknown.size(); ++i) {
        out += i == 0 ? "\n{" : ",\n{";
        bool inner = true;
        append_string(out, inner, "num", utf8_of_gbk(s.unknown[i].number));
        append_time(out, inner, "time", s.unknown[i].time, true);
        append_string(out, inner, "user", valid_utf8_text(s.unknown[i].user));
        out += '}';
    }
    // Closes the list and then the stocktake object itself.
    out += "]}";
}

void append_unreadable(std::string& out, const report_figures& f)
{
    out += ",\n\"unreadable\":[";
    for (std::size_t i = 0; i < f.unreadable.size(); ++i) {
        const unreadable_value& u = f.unreadable[i];
        out += i == 0 ? "\n{" : ",\n{";
        bool first = true;
        append_string(out, first, "num", utf8_of_gbk(u.number));
        // The field's name as in the device and repair rows, so a script can match them; the page
        // shows its title instead.
        append_string(out, first, "field", shape_of(u.f).name);
        append_string(out, first, "value", utf8_of_gbk(u.value));
        out += '}';
    }
    out += "]";
}

}  // namespace

// Appends to out without clearing it. The helpers called from append_headline on each begin with a
// comma, so title, register and the objects after them must be written first.
void write_report_json(const report_figures& f, std::string& out)
{
    out += "{";
    bool first = true;
    append_string(out, first, "title", report_title);
    append_string(out, first, "register", valid_utf8_text(f.asked.register_name));
    out += ",\n\"period\":{";
    bool inner = true;
    append_time(out, inner, "from", f.asked.from, true);
    append_time(out, inner, "to", f.to, true);
    out += "},\n\"made\":{";
    // Set back to true for each new object, or its first member would begin with a comma.
    inner = true;
    append_time(out, inner, "at", f.asked.made_at, true);
    append_string(out, inner, "by", valid_utf8_text(f.asked.made_by));
    out += "},\n\"basis\":{";
    inner = true;
    append_string(out, inner, "rests_on", basis_word(f.basis));
    // A start is given only where the history covers part of the period; it is null both when the
    // history covers all of it and when there is none, and rests_on tells the two apart.
    append_time(out, inner, "history_from", f.covered_from,
                f.basis != report_basis::history && f.basis != report_basis::no_history);
    out += "}";
    append_headline(out, f);
    append_kinds(out, f);
    append_months(out, f);
    append_devices(out, "added", f.added_devices);
    append_devices(out, "scrapped", f.scrapped_devices);
    append_repairs(out, f);
    append_stocktake(out, f);
    append_unreadable(out, f);
    out += "\n}\n";
}
