// Reading the register's past from its journal.
#include "stores/data_file/history.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// The journal that holds t's records: the one it was read from, which may be an earlier journal
// read with the register's own.
storage_file journal_of(const journaled_file& f, const journal_transaction& t)
{
    return t.journal.value != -1 ? t.journal : f.journal;
}

// The outside change found at the start and not yet recorded, as the next commit records it.
journal_transaction unrecorded_outside_change(const journaled_file& f)
{
    journal_transaction t;
    t.seq = f.last_seq + 1;
    // Found after the journal's last transaction, whatever time the file's status tells.
    t.time = std::max(f.outside_seen, f.last_time);
    t.op = change_op::outside;
    t.before = f.remembered;
    t.after = f.current;
    return t;
}

// Whether the image holds a record whose number is number.
bool bears_number(const record_image& image, const std::string& number)
{
    if (!image.present)
        return false;
    std::size_t room = std::min<std::size_t>(image.length, place_of(field::num).capacity);
    const char* bytes = image.bytes + place_of(field::num).offset;
    std::size_t length = std::find(bytes, bytes + room, '\0') - bytes;
    return number.compare(0, std::string::npos, bytes, length) == 0;
}

// Whether the transaction was made between the filter's since and until, both included. A damaged
// entry's time is not known: it is shown when it may lie there, after earlier and up to its time.
bool in_window(const journal_transaction& t, std::int64_t earlier, const history_filter& filter)
{
    if (t.status == transaction_status::damaged)
        return t.time >= filter.since && earlier <= filter.until;
    return t.time >= filter.since && t.time <= filter.until;
}

// Whether the transaction holds records of its own: an outside change and a damaged entry do not.
bool has_records(const journal_transaction& t)
{
    return t.op != change_op::outside && t.status != transaction_status::damaged;
}

// The positions that bore the filter's number before or after any happened transaction, and for
// each transaction whether it touched one of them.
bool positions_of_number(journaled_file& f, const std::vector<journal_transaction>& happened,
                         const history_filter& filter, std::unordered_set<std::uint64_t>& positions,
                         std::vector<bool>& touches, std::string& reason)
{
    // Each transaction's positions, kept so that which of them touch a position found later is
    // known without reading the journal again.
    std::vector<std::pair<std::size_t, std::uint64_t>> touched;
    for (std::size_t i = 0; i < happened.size(); ++i) {
        if (!has_records(happened[i]))
            continue;
        bool read = each_journal_record(
            journal_of(f, happened[i]), happened[i],
            [&](const past_record& r) {
                touched.emplace_back(i, r.position);
                if (bears_number(r.before, filter.number) || bears_number(r.after, filter.number))
                    positions.insert(r.position);
            },
            reason);
        if (!read)
            return false;
    }
    touches.assign(happened.size(), false);
    for (const auto& [i, position] : touched)
        if (positions.count(position) != 0)
            touches[i] = true;
    return true;
}

}  // namespace

std::vector<journal_transaction> what_happened(const journaled_file& f)
{
    std::vector<journal_transaction> happened;
    for (const journal_transaction& t : f.transactions)
        if (t.status == transaction_status::done || t.status == transaction_status::damaged)
            happened.push_back(t);
    if (f.outside_pending)
        happened.push_back(unrecorded_outside_change(f));
    return happened;
}

// The transaction t as a history shows it.
past_change shown_change(const journal_transaction& t)
{
    past_change shown;
    shown.seq = t.seq;
    shown.time = t.time;
    shown.op = t.op;
    shown.user = t.user;
    shown.size_before = t.before.size;
    shown.size_after = t.after.size;
    shown.damaged = t.status == transaction_status::damaged;
    return shown;
}

std::vector<past_change> shown_changes(const std::vector<journal_transaction>& happened)
{
    std::vector<past_change> shown;
    shown.reserve(happened.size());
    for (const journal_transaction& t : happened)
        shown.push_back(shown_change(t));
    return shown;
}

bool each_history_entry(journaled_file& f, const std::vector<journal_transaction>& happened,
                        const history_filter& filter, const std::function<void(const history_entry&)>& show,
                        std::string& reason)
{
    std::unordered_set<std::uint64_t> positions;
    std::vector<bool> touches(happened.size(), true);
    if (filter.by_number && !positions_of_number(f, happened, filter, positions, touches, reason))
        return false;
    for (std::size_t i = 0; i < happened.size(); ++i) {
        const journal_transaction& t = happened[i];
        if (!in_window(t, i == 0 ? std::numeric_limits<std::int64_t>::min() : happened[i - 1].time, filter))
            continue;
        past_change shown = shown_change(t);
        if (!has_records(t)) {
            show({&shown, past_record{}});
            continue;
        }
        if (!touches[i])
            continue;
        bool read = each_journal_record(
            journal_of(f, t), t,
            [&](const past_record& r) {
                if (!filter.by_number || positions.count(r.position) != 0)
                    show({&shown, r});
            },
            reason);
        if (!read)
            return false;
    }
    return true;
}

as_of_check check_as_of(const std::vector<journal_transaction>& happened, std::int64_t moment, std::int64_t& earliest)
{
    if (happened.empty())
        return as_of_check::no_history;
    // The last change that cannot be taken back: from outside, or damaged (a damaged entry's time is
    // the next transaction's, from which on the register is known again).
    const journal_transaction* barrier = nullptr;
    for (const journal_transaction& t : happened)
        if (!has_records(t))
            barrier = &t;
    earliest = std::max(happened.front().time, barrier == nullptr ? happened.front().time : barrier->time);
    if (moment >= earliest)
        return as_of_check::showable;
    if (barrier == nullptr || moment < happened.front().time)
        return as_of_check::before_first;
    return barrier->status == transaction_status::damaged ? as_of_check::before_damaged : as_of_check::before_outside;
}

namespace {

// Reads into put_back each position that a transaction from first to end touched, as the first
// of them found it, and lists them in in_order by position: to be met as the file is read,
// rather than a lookup in the map for each record of the file. Returns false with the reason.
bool images_to_put_back(journaled_file& f, std::vector<journal_transaction>::const_iterator first,
                        std::vector<journal_transaction>::const_iterator end,
                        std::unordered_map<std::uint64_t, record_image>& put_back,
                        std::vector<std::pair<std::uint64_t, const record_image*>>& in_order, std::string& reason)
{
    for (auto t = first; t != end; ++t) {
        bool read = each_journal_record(
            journal_of(f, *t), *t, [&](const past_record& r) { put_back.emplace(r.position, r.before); }, reason);
        if (!read)
            return false;
    }
    in_order.reserve(put_back.size());
    for (const auto& [position, image] : put_back)
        in_order.emplace_back(position, &image);
    std::sort(in_order.begin(), in_order.end());
    return true;
}

}  // namespace

bool each_record_as_of(journaled_file& f, const std::vector<journal_transaction>& happened, std::int64_t moment,
                       const std::function<bool(const node& record)>& take, std::string& reason)
{
    auto later =
        std::find_if(happened.begin(), happened.end(), [&](const journal_transaction& t) { return t.time > moment; });
    std::uint64_t size_then = later == happened.end() ? journaled_size(f) : later->before.size;
    std::unordered_map<std::uint64_t, record_image> put_back;
    std::vector<std::pair<std::uint64_t, const record_image*>> in_order;
    if (!images_to_put_back(f, later, happened.end(), put_back, in_order, reason))
        return false;
    auto next_back = in_order.begin();
    std::uint64_t whole_then = size_then / record_size;
    std::uint64_t given = 0;
    std::uint64_t lacking = 0;  // a position the journal should have kept and did not
    bool going = true;
    node record{};
    // Gives the record at the next position as it stood then: now's bytes (null past the file's
    // end) unless a later transaction touched it. Returns whether to go on.
    auto give = [&](const char* now) {
        std::uint64_t position = ++given;
        const char* then = now;
        if (next_back != in_order.end() && next_back->first == position) {
            const record_image& back = *(next_back++)->second;
            then = back.present && back.length == record_size ? back.bytes : nullptr;
        }
        if (then == nullptr)
            lacking = position;
        going = then != nullptr && take(record_from(then, record));
        return going;
    };
    bool read = read_each_journaled(
        f, [&](const char* now) { return given < whole_then && give(now); }, reason);
    if (!read)
        return false;
    // Past the data file's end now: positions removed since, each kept in the journal.
    while (going && given < whole_then)
        give(nullptr);
    if (lacking != 0) {
        reason = journal_reason::lacks_record;
        return false;
    }
    return true;
}
