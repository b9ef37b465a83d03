// The data file's store: a register claimed (found and locked), a commit that a crash cut short
// settled from the journal, and its records loaded into the list. Every change reaches the data
// file through a commit here, each reported change its own transaction in the journal; a change
// whose commit failed is kept, and committed before the next one.
#include "stores/data_file/data_file_store.h"

#include "stores/data_file/data_file.h"
#include "stores/data_file/history.h"
#include "stores/data_file/journal_check.h"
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

// ----- Rows committed at once ----------------------------------------------------------------
// An import's rows go into the journal as they are read: none is held, since a million rows held
// as records took 120 MB (bench/README.md).

// The register's records a piece at a time, in order, for comparing with the rows that replace them.
struct old_records {
    journaled_file& file;
    std::vector<record_image> piece;
    std::uint64_t first = 0;  // the position of piece[0]
};

constexpr std::size_t records_per_piece = 8192;

// The image at position, which is never before the last one asked for.
bool old_image(old_records& old, std::uint64_t position, const record_image*& image, std::string& reason)
{
    if (old.first == 0 || position >= old.first + old.piece.size()) {
        old.first = position;
        if (!read_images(old.file, position, records_per_piece, old.piece, reason))
            return false;
    }
    image = &old.piece[position - old.first];
    return true;
}

// Hands emit the journal's record of the row at position when its texts differ from the old one's.
bool replace_row(old_records& old, std::uint64_t position, const node& row,
                 const std::function<void(const past_record&)>& emit, std::string& reason)
{
    const record_image* before = nullptr;
    if (!old_image(old, position, before, reason))
        return false;
    node old_record{};
    if (before->present && before->length == record_size) {
        std::memcpy(&old_record, before->bytes, record_size);
        if (same_texts(old_record, row))
            return true;  // kept as it is, its bytes after the terminators too
    }
    past_record r;
    r.position = position;
    r.before = *before;
    r.after = whole_image(row);
    emit(r);
    return true;
}

// Hands emit a removal for each old position from first on (a partial record at the end too).
bool remove_rest(old_records& old, std::uint64_t first, const std::function<void(const past_record&)>& emit,
                 std::string& reason)
{
    std::uint64_t size = journaled_size(old.file);
    for (std::uint64_t position = first; (position - 1) * record_size < size; ++position) {
        const record_image* before = nullptr;
        if (!old_image(old, position, before, reason))
            return false;
        past_record r;
        r.position = position;
        r.before = *before;
        emit(r);
    }
    return true;
}

// Hands emit the journal's record of the row appended at position: only a partial record at the
// file's end lies where a new one goes, and is its before image.
bool append_row(journaled_file& file, std::uint64_t position, const node& row,
                const std::function<void(const past_record&)>& emit, std::string& reason)
{
    past_record r;
    r.position = position;
    if ((position - 1) * record_size < journaled_size(file) && !read_image(file, position, r.before, reason))
        return false;
    r.after = whole_image(row);
    emit(r);
    return true;
}

// ----- The table's calls ----------------------------------------------------------------------

// A data file's path is checked as it is opened.
bool data_file_place_checked(const std::string&, failure&)
{
    return true;
}

// A data file is made when first written: there is nothing to make ready.
bool data_file_ready(const std::string&, const register_use&, register_open& reached, failure&)
{
    reached = register_open::opened;
    return true;
}

register_open open_data_file(const std::string& path, const register_use& use, record_list& head,
                             opening_report& opened, void*& state, failure& reason)
{
    state = nullptr;
    data_file_hold* held = new (std::nothrow) data_file_hold;
    if (held == nullptr)
        return register_open::out_of_memory;
    std::string why;
    register_open outcome = claimed(path, use, *held, opened, why);
    if (outcome == register_open::opened && use.find_numbers && !index_numbers(*held, why)) {
        close_journaled(held->file);
        release_register(held->file.lock);
        outcome = register_open::unreadable;
    }
    if (outcome == register_open::opened && use.load_records) {
        outcome = load(held->file, head, why);
        held->head = &head;  // a change another program made first is taken into its records
        if (outcome != register_open::opened) {
            close_journaled(held->file);
            release_register(held->file.lock);
        }
    }
    if (outcome != register_open::opened) {
        delete held;
        reason = system_failure(why);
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
bool take_replaced_file(void* state, record_list& head, failure&)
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
commit_result commit_in_data_file(void* state, const change& c, failure& reason)
{
    data_file_hold& held = hold_of(state);
    held.kept.push_back(c);
    std::string why;
    commit_result result = commit_each_kept(held, true, why);
    reason = system_failure(why);
    return result;
}

commit_result commit_kept_in_data_file(void* state, failure& reason)
{
    std::string why;
    commit_result result = commit_each_kept(hold_of(state), false, why);
    reason = system_failure(why);
    return result == commit_result::changed_outside ? commit_result::committed : result;
}

// The lock open took keeps every other program off the data file: held alone is how it is held
// already. Only the records are left to read, where load asks.
register_open hold_data_file_for_rows(void* state, bool, bool load_records, record_list& head, failure& reason)
{
    if (!load_records)
        return register_open::opened;
    data_file_hold& held = hold_of(state);
    std::string why;
    register_open loaded = load(held.file, head, why);
    reason = system_failure(why);
    if (loaded == register_open::opened)
        held.head = &head;
    return loaded;
}

// Commits the rows as one transaction, each written into the journal as it comes: appended after
// the file's whole records, or, replacing, each compared with the record at its position and only a
// position whose texts differ put into the journal.
commit_result commit_rows_in_data_file(void* state, change_op op, const row_source& rows,
                                       const std::function<void()>& at_commit_point, failure& reason)
{
    journaled_file& file = hold_of(state).file;
    old_records old{file, {}, 0};
    bool replacing = op == change_op::replace;
    std::uint64_t existing = replacing ? 0 : journaled_size(file) / record_size;
    bool no_rows = false;
    record_source source = [&](const std::function<void(const past_record&)>& emit, std::string& why) {
        std::uint64_t position = existing;
        bool read = rows(
            [&](const node& row) {
                ++position;
                return replacing ? replace_row(old, position, row, emit, why)
                                 : append_row(file, position, row, emit, why);
            },
            why);
        if (!read)
            return false;
        // A source of no row to append changes nothing: the transaction is given up.
        no_rows = !replacing && position == existing;
        return replacing ? remove_rest(old, position + 1, emit, why) : !no_rows;
    };
    file.at_commit_point = at_commit_point;
    std::string why;
    bool committed = commit_transaction(file, op, source, why);
    reason = system_failure(why);
    file.at_commit_point = nullptr;
    if (committed || no_rows)
        return commit_result::committed;
    return file.left_to_next_start ? commit_result::left_to_next_start : commit_result::failed;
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

commit_standing data_file_standing(void* state, failure&)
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
                       const history_entry_taker& show, failure& reason)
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
    std::string why;
    bool read = show_with_scans(
        scans,
        [&](const history_entry_taker& each) {
            return happened.empty() || each_history_entry(held.file, happened, filter, each, why);
        },
        show);
    reason = system_failure(why);
    return read;
}

bool each_data_file_record(void* state, const record_taker& take, failure& reason)
{
    std::string why;
    bool read = read_each_record(hold_of(state).file, take, why);
    reason = system_failure(why);
    return read;
}

// The journal tells how far back the register can be rebuilt: to its first transaction, and not
// across a change from outside or a damaged entry.
as_of_check data_file_moment(void* state, std::int64_t moment, std::int64_t& earliest, failure&)
{
    return check_as_of(happened_in(hold_of(state)), moment, earliest);
}

// The register at moment, rebuilt backwards from the data file through the journal.
bool each_data_file_record_at(void* state, std::int64_t moment, const record_taker& take, failure& reason)
{
    data_file_hold& held = hold_of(state);
    std::string why;
    bool read = each_record_as_of(held.file, happened_in(held), moment, take, why);
    reason = system_failure(why);
    return read;
}

// The journal and the data file, checked against each other.
bool check_data_file(void* state, register_check& found, failure&)
{
    found = check_journal(hold_of(state).file);
    return true;
}

// The data file, and once open its journals.
std::vector<std::string> data_file_files(const std::string& path, void* state)
{
    if (state == nullptr)
        return {path};
    return journaled_file_paths(hold_of(state).file);
}

// The devices that bear number, found through the index built at the open: in register order,
// as the index keeps the positions of one hash.
bool find_in_data_file(void* state, const std::string& number, std::vector<numbered_device>& found, failure& reason)
{
    data_file_hold& held = hold_of(state);
    found.clear();
    std::uint64_t hash = number_hash(number);
    auto first = std::lower_bound(held.by_number.begin(), held.by_number.end(), std::make_pair(hash, std::uint64_t{0}));
    for (auto at = first; at != held.by_number.end() && at->first == hash; ++at) {
        record_image image;
        std::string why;
        if (!read_image(held.file, at->second, image, why)) {
            reason = system_failure(why);
            return false;
        }
        numbered_device device;
        device.position = at->second;
        std::memcpy(&device.record, image.bytes, image.present ? image.length : 0);
        if (image.present && image.length == record_size && field_text(device.record, field::num) == number)
            found.push_back(device);
    }
    return true;
}

// Records the scan in the journal, unless its number was scanned at or after since: the journal's
// scans are this run's to add, the register being held.
scan_recorded scan_in_data_file(void* state, std::int64_t since, scan_record& scan, failure& reason)
{
    data_file_hold& held = hold_of(state);
    std::vector<std::size_t>& earlier = held.scans_of_number[scan.number];
    for (std::size_t at : earlier)
        if (held.file.scans[at].time >= since) {
            scan = held.file.scans[at];
            return scan_recorded::seen_before;
        }
    std::string why;
    if (!commit_scan(held.file, scan, why)) {
        reason = system_failure(why);
        return scan_recorded::failed;
    }
    earlier.push_back(held.file.scans.size() - 1);
    return scan_recorded::recorded;
}

// The journal's scans, read at the open and added since: no one else adds any while it is held.
bool each_data_file_scan(void* state, std::int64_t since, std::uint64_t after, const scan_taker& take, failure&)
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

// A data file's records are never removed under the run: another program's change of the file
// is found by the commit.
bool removed_from_data_file(void*, std::uint64_t)
{
    return false;
}

}  // namespace

const register_calls data_file_calls = {
    store_kind::data_file,    data_file_place_checked, data_file_ready,          open_data_file,
    take_replaced_file,       commit_in_data_file,     commit_kept_in_data_file, hold_data_file_for_rows,
    commit_rows_in_data_file, found_in_data_file,      data_file_standing,       data_file_label,
    data_file_history,        each_data_file_record,   data_file_moment,         each_data_file_record_at,
    check_data_file,          data_file_files,         find_in_data_file,        scan_in_data_file,
    each_data_file_scan,      close_data_file,         removed_from_data_file,
};
