// The data file's store: a register claimed (found and locked), a commit that a crash cut short
// settled from the journal, and its records loaded into the list. Every change reaches the data
// file through a commit here, each reported change its own transaction in the journal; a change
// whose commit failed is kept, and committed before the next one.
#include "stores/data_file/data_file_store.h"

#include "stores/data_file/data_file.h"
#include "stores/data_file/history.h"
#include "system/platform.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <new>
#include <string_view>
#include <unordered_map>

namespace {

// The register as this store holds it: its data file and journal, the list its records are in,
// and the changes a failed commit kept.
struct data_file_hold {
    journaled_file file;
    record_list* head = nullptr;  // none where the records were not loaded
    std::deque<change> kept;
    std::size_t kept_refused = 0;  // kept changes refused since last asked: another program changed the device
    // The transactions that happened, as the read-only start settled them: gathered once, for a
    // command that checks a moment and then rebuilds the register at it.
    std::vector<journal_transaction> happened;
    bool happened_gathered = false;
    // A stocktake's: each device's number's hash with its position, in order of the hashes, built
    // once at the open; and each number's scans (their places in the journal's scans, in order).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> by_number;
    std::unordered_map<std::string, std::vector<std::size_t>> scans_of_number;
};

data_file_hold& hold_of(void* state)
{
    return *static_cast<data_file_hold*>(state);
}

register_open claimed(const std::string& path, const register_use& use, data_file_hold& held, opening_report& opened,
                      std::string& reason)
{
    register_file file{};
    register_open claim = claim_register(path, use.create, file, reason);
    if (claim != register_open::opened)
        return claim;
    opened.created = file.created;
    // The lock proves that no commit is running: a transaction the journal holds unfinished is a
    // crash's.
    if (!open_journaled(file.path, use.may_write, held.file, opened.recovery, reason)) {
        close_journaled(held.file);
        release_register(file.lock);
        return register_open::unreadable;
    }
    held.file.lock = file.lock;
    return register_open::opened;
}

// Whether the file's image at r's position is as the change found it: the record it changed, or
// for a device added the file's end (only a partial record, at most, at its position).
bool as_change_found(const data_file_hold& held, const record_change& r, const record_image& image)
{
    if (r.found)
        return image.present && image.length == record_size && std::memcmp(image.bytes, &r.before, record_size) == 0;
    std::uint64_t size = journaled_size(held.file);
    return (r.position - 1) * record_size <= size && size < r.position * record_size;
}

// Gives the list's record at position the file's values (image), or its values before the
// change where the file has no record there.
void take_file_values(const data_file_hold& held, const record_change& r, const record_image& image)
{
    node* record = held.head != nullptr ? record_at_position(held.head, r.position) : nullptr;
    if (record == nullptr || !r.found)
        return;
    if (image.present && image.length == record_size)
        std::memcpy(record, image.bytes, record_size);
    else
        std::memcpy(record, &r.before, record_size);
}

// Commits one change as its own transaction, each record's before image read from the file, and
// only where the file is as the change found it.
commit_result commit_one(data_file_hold& held, const change& c, std::string& reason)
{
    bool changed_outside = false;
    record_source source = [&](const std::function<void(const past_record&)>& emit, std::string& why) {
        for (const record_change& r : c.records) {
            past_record record;
            record.position = r.position;
            if (!read_image(held.file, r.position, record.before, why))
                return false;
            if (!as_change_found(held, r, record.before)) {
                take_file_values(held, r, record.before);
                changed_outside = true;
            }
            record.after = whole_image(r.after);
            emit(record);
        }
        return !changed_outside;
    };
    if (commit_transaction(held.file, c.op, source, reason))
        return commit_result::committed;
    if (changed_outside)
        return commit_result::changed_outside;
    return held.file.left_to_next_start ? commit_result::left_to_next_start : commit_result::failed;
}

// Commits the kept changes in order, each its own transaction, until one fails. One refused
// because another program changed the file under it is dropped (its records hold the file's
// values); one left to the next start drops every kept change, since nothing more is committed.
// Returns how the last one tried ended; the refused ones before it (all of them, unless the last is
// the caller's own, which the caller tells) are counted for what commits found.
commit_result commit_each_kept(data_file_hold& held, bool last_is_callers, std::string& reason)
{
    commit_result result = commit_result::committed;
    while (!held.kept.empty()) {
        result = commit_one(held, held.kept.front(), reason);
        if (result == commit_result::failed)
            return result;
        if (result == commit_result::left_to_next_start) {
            held.kept.clear();
            return result;
        }
        if (result == commit_result::changed_outside && (!last_is_callers || held.kept.size() > 1))
            ++held.kept_refused;
        held.kept.pop_front();
    }
    return result;
}

// ----- A stocktake's index -------------------------------------------------------------------

// The hash the index keeps of a device number.
std::uint64_t number_hash(std::string_view number)
{
    return std::hash<std::string_view>{}(number);
}

// Indexes every device of the data file by its number, and the journal's scans by theirs: each
// scan then finds its devices without walking the register. Returns false with the reason.
bool index_numbers(data_file_hold& held, std::string& reason)
{
    std::uint64_t position = 0;
    node record{};
    bool read = read_each_journaled(
        held.file,
        [&](const char* bytes) {
            held.by_number.emplace_back(number_hash(field_text(record_from(bytes, record), field::num)), ++position);
            return true;
        },
        reason);
    if (!read)
        return false;
    std::sort(held.by_number.begin(), held.by_number.end());
    for (std::size_t i = 0; i < held.file.scans.size(); ++i)
        held.scans_of_number[held.file.scans[i].number].push_back(i);
    return true;
}

// ----- The table's calls ----------------------------------------------------------------------

// A data file's path is checked as it is opened.
bool data_file_place_checked(const std::string&, std::string&)
{
    return true;
}

// A data file is made when first written: there is nothing to make ready.
bool data_file_ready(const std::string&, register_open& reached, std::string&)
{
    reached = register_open::opened;
    return true;
}

register_open open_data_file(const std::string& path, const register_use& use, record_list& head,
                             opening_report& opened, void*& state, std::string& reason)
{
    state = nullptr;
    data_file_hold* held = new (std::nothrow) data_file_hold;
    if (held == nullptr)
        return register_open::out_of_memory;
    register_open outcome = claimed(path, use, *held, opened, reason);
    if (outcome == register_open::opened && use.find_numbers && !index_numbers(*held, reason)) {
        close_journaled(held->file);
        release_register(held->file.lock);
        outcome = register_open::unreadable;
    }
    if (outcome == register_open::opened && use.load_records) {
        outcome = load(held->file, head, reason);
        held->head = &head;  // a change another program made first is taken into its records
        if (outcome != register_open::opened) {
            close_journaled(held->file);
            release_register(held->file.lock);
        }
    }
    if (outcome != register_open::opened) {
        delete held;
        return outcome;
    }
    state = held;
    return outcome;
}

// Takes up a data file that another program put in the place of the one the run holds (an
// editor's or a sync tool's save by rename), and reads its records into head in place of the old
// file's, so that the next operation works on what the file holds. A file that cannot be taken up
// or read now is left to the next commit, which refuses or fails the change and says why: this
// never fails.
bool take_replaced_file(void* state, record_list& head, std::string&)
{
    data_file_hold& held = hold_of(state);
    bool replaced = false;
    file_map old_map;
    std::string reason;
    if (!take_up_replaced_file(held.file, replaced, old_map, reason) || !replaced)
        return true;
    record_list taken{};
    if (load(held.file, taken, reason) != register_open::opened) {
        files.unmap(held.file.map);
        held.file.map = old_map;  // the records stay as they were read
        return true;
    }
    release_records(&head);
    files.unmap(old_map);
    std::swap(head, taken);
    return true;
}

// Commits every change that an earlier commit failed to, then c, each as its own transaction.
commit_result commit_in_data_file(void* state, const change& c, std::string& reason)
{
    data_file_hold& held = hold_of(state);
    held.kept.push_back(c);
    return commit_each_kept(held, true, reason);
}

commit_result commit_kept_in_data_file(void* state, std::string& reason)
{
    commit_result result = commit_each_kept(hold_of(state), false, reason);
    return result == commit_result::changed_outside ? commit_result::committed : result;
}

commits_found found_in_data_file(void* state)
{
    data_file_hold& held = hold_of(state);
    commits_found found;
    found.journal_started_again = held.file.journal_renewed;
    found.kept_refused = held.kept_refused;
    held.file.journal_renewed = false;
    held.kept_refused = 0;
    return found;
}

commit_standing data_file_standing(void* state, std::string&)
{
    return hold_of(state).file.left_to_next_start ? commit_standing::left_to_next_start : commit_standing::going;
}

// The data file's path, as it was given.
std::string data_file_label(const std::string& path)
{
    return path;
}

// What happened to the register held by a read-only start, gathered the first time it is asked.
const std::vector<journal_transaction>& happened_in(data_file_hold& held)
{
    if (!held.happened_gathered)
        held.happened = what_happened(held.file);
    held.happened_gathered = true;
    return held.happened;
}

// The history, read back through the journal, its scans among its changes.
bool data_file_history(void* state, const history_filter& filter, const past_changes_taker& begin,
                       const history_entry_taker& show, std::string& reason)
{
    data_file_hold& held = hold_of(state);
    const std::vector<journal_transaction>& happened = happened_in(held);
    std::vector<past_change> shown = shown_changes(happened);
    std::vector<scan_record> scans;
    for (const scan_record& scan : held.file.scans)
        if (scan_shown(scan, filter)) {
            scans.push_back(scan);
            shown.push_back(scan_change(scan));
        }
    begin(shown);
    return show_with_scans(
        scans,
        [&](const history_entry_taker& each) {
            return happened.empty() || each_history_entry(held.file, happened, filter, each, reason);
        },
        show);
}

bool each_data_file_record(void* state, const record_taker& take, std::string& reason)
{
    return read_each_record(hold_of(state).file, take, reason);
}

// The journal tells how far back the register can be rebuilt: to its first transaction, and not
// across a change from outside or a damaged entry.
as_of_check data_file_moment(void* state, std::int64_t moment, std::int64_t& earliest, std::string&)
{
    return check_as_of(happened_in(hold_of(state)), moment, earliest);
}

// The register at moment, rebuilt backwards from the data file through the journal.
bool each_data_file_record_at(void* state, std::int64_t moment, const record_taker& take, std::string& reason)
{
    data_file_hold& held = hold_of(state);
    return each_record_as_of(held.file, happened_in(held), moment, take, reason);
}

// The data file, and once open its journals.
std::vector<std::string> data_file_files(const std::string& path, void* state)
{
    if (state == nullptr)
        return {path};
    return journaled_file_paths(hold_of(state).file);
}

// The devices that bear number, found through the index built at the open.
bool find_in_data_file(void* state, const std::string& number, std::vector<numbered_device>& found, std::string& reason)
{
    data_file_hold& held = hold_of(state);
    found.clear();
    std::uint64_t hash = number_hash(number);
    auto first = std::lower_bound(held.by_number.begin(), held.by_number.end(), std::make_pair(hash, std::uint64_t{0}));
    for (auto at = first; at != held.by_number.end() && at->first == hash; ++at) {
        record_image image;
        if (!read_image(held.file, at->second, image, reason))
            return false;
        numbered_device device;
        device.position = at->second;
        std::memcpy(&device.record, image.bytes, image.present ? image.length : 0);
        if (image.present && image.length == record_size && field_text(device.record, field::num) == number)
            found.push_back(device);
    }
    std::sort(found.begin(), found.end(),
              [](const numbered_device& a, const numbered_device& b) { return a.position < b.position; });
    return true;
}

// Records the scan in the journal, unless its number was scanned at or after since: the journal's
// scans are this run's to add, the register being held.
scan_recorded scan_in_data_file(void* state, std::int64_t since, scan_record& scan, std::string& reason)
{
    data_file_hold& held = hold_of(state);
    std::vector<std::size_t>& earlier = held.scans_of_number[scan.number];
    for (std::size_t at : earlier)
        if (held.file.scans[at].time >= since) {
            scan = held.file.scans[at];
            return scan_recorded::seen_before;
        }
    if (!commit_scan(held.file, scan, reason))
        return scan_recorded::failed;
    earlier.push_back(held.file.scans.size() - 1);
    return scan_recorded::recorded;
}

bool each_data_file_scan(void* state, std::int64_t since, std::uint64_t after, const scan_taker& take, std::string&)
{
    const std::vector<scan_record>& scans = hold_of(state).file.scans;
    for (std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(after, scans.size())); i < scans.size(); ++i)
        if (scans[i].time >= since && !take(scans[i]))
            break;
    return true;
}

void close_data_file(void* state)
{
    data_file_hold* held = static_cast<data_file_hold*>(state);
    close_journaled(held->file);
    release_register(held->file.lock);
    delete held;
}

}  // namespace

const register_calls data_file_calls = {
    store_kind::data_file, data_file_place_checked,  data_file_ready,     open_data_file,           take_replaced_file,
    commit_in_data_file,   commit_kept_in_data_file, found_in_data_file,  data_file_standing,       data_file_label,
    data_file_history,     each_data_file_record,    data_file_moment,    each_data_file_record_at, data_file_files,
    find_in_data_file,     scan_in_data_file,        each_data_file_scan, close_data_file,
};

journaled_file& journaled_file_of(void* state)
{
    return hold_of(state).file;
}
