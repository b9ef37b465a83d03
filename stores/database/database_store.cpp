// The database's store: connected, held for the dialogue, every device loaded, and each reported
// change committed there as one SQL transaction. A change the database refused is dropped: its
// devices are read again.
#include "stores/database/database_store.h"

#include "stores/database/database_register.h"

#include <deque>
#include <limits>
#include <new>

namespace {

// The register as this store holds it: its database, the list its devices are loaded into, and
// why it was lost to the run (its connection ended, or others' changes could not be taken in).
struct database_hold {
    database_register db;
    record_list* head = nullptr;
    bool lost = false;
    bool change_lost = false;  // a change in hand was lost with it
    failure lost_reason;
    std::uint64_t devices_held = 0;  // as the last rows committed
};

database_hold& hold_of(void* state)
{
    return *static_cast<database_hold*>(state);
}

// Notes that the register is lost to the run, for reason, with a change in hand or not.
void note_lost(database_hold& held, const failure& reason, bool change_in_hand)
{
    held.lost = true;
    held.change_lost = change_in_hand;
    held.lost_reason = reason;
}

// Connects to the database of conninfo and makes the register's tables where they are missing.
bool make_database_ready(const std::string& conninfo, const register_use& use, register_open& reached, failure& reason)
{
    database_register db;
    reached = connect_database(conninfo, false, db, reason, use.tell);
    if (reached != register_open::opened)
        return false;
    bool made = init_database(db, reason);
    disconnect_database(db);
    return made;
}

register_open open_database(const std::string& conninfo, const register_use& use, record_list& head, opening_report&,
                            void*& state, failure& reason)
{
    state = nullptr;
    database_hold* held = new (std::nothrow) database_hold;
    if (held == nullptr)
        return register_open::out_of_memory;
    register_open outcome = connect_database(conninfo, true, held->db, reason, use.tell);
    if (outcome != register_open::opened) {
        delete held;
        return outcome;
    }
    if (!use.load_records) {
        state = held;  // a command's: connected alone, the register not held
        return outcome;
    }
    outcome = lock_for_dialogue(held->db, reason);
    if (outcome == register_open::opened) {
        outcome = load_devices(held->db, head, reason);
        if (outcome == register_open::opened) {
            held->head = &head;
            state = held;
            return outcome;
        }
        release_records(&head);
    }
    disconnect_database(held->db);
    delete held;
    return outcome;
}

bool take_database_changes(void* state, record_list& head, failure& reason)
{
    database_hold& held = hold_of(state);
    if (!held.lost && take_changes(held.db, head, reason))
        return true;
    if (!held.lost)
        note_lost(held, reason, false);
    reason = held.lost_reason;
    return false;
}

// Commits c in the database. New devices go to the next positions there, whatever their place in
// this list; each changed device is checked against the version this session read. The list is
// brought to the database after a pass (its version is needed for the next), but not after an
// add: Add goes on appending to its list, which the next operation's take makes the database's.
commit_result commit_in_database(void* state, const change& c, failure& reason)
{
    database_hold& held = hold_of(state);
    if (held.lost) {
        held.change_lost = true;
        reason = held.lost_reason;
        return commit_result::lost;
    }
    std::vector<device_change> changes;
    for (const record_change& r : c.records) {
        if (c.op == change_op::add || r.position > loaded_count(held.db))
            changes.push_back({0, 0, false, &r.after});
        else
            changes.push_back(
                {static_cast<std::int64_t>(r.position), version_at(held.db, r.position), false, &r.after});
    }
    commit_result outcome = commit_database_change(held.db, c.op, changes, reason);
    if (outcome == commit_result::lost) {
        note_lost(held, reason, true);
        return commit_result::lost;
    }
    if (outcome == commit_result::failed) {
        // The records back to the database's: a refused add is dropped by the next take.
        std::vector<std::int64_t> positions;
        for (const device_change& d : changes)
            if (d.position != 0)
                positions.push_back(d.position);
        failure why;
        if (!reread_devices(held.db, *held.head, positions, why)) {
            note_lost(held, why, true);
            reason = why;
            return commit_result::lost;
        }
        return commit_result::failed;
    }
    // The change is committed (or refused, another user having changed the device first) whatever
    // the take after it finds: one that fails loses the register after the change.
    failure why;
    if (c.op != change_op::add)
        take_database_changes(state, *held.head, why);
    return outcome == commit_result::conflict ? commit_result::conflict : commit_result::committed;
}

// The database keeps no failed change: there is none to commit.
commit_result commit_nothing_kept(void*, failure&)
{
    return commit_result::committed;
}

// Holds the register alone for a change of every device, where alone asks (refused while a
// dialogue holds it), then loads every device into head: what an import's numbers are checked
// against, and what its rows are compared with. The lock comes first, so that what is loaded is
// what the change replaces.
register_open hold_database_for_rows(void* state, bool alone, bool, record_list& head, failure& reason)
{
    database_hold& held = hold_of(state);
    if (alone) {
        register_open locked = lock_for_replace(held.db, reason);
        if (locked != register_open::opened)
            return locked;
    }
    register_open loaded = load_devices(held.db, head, reason);
    if (loaded == register_open::opened)
        held.head = &head;
    return loaded;
}

// Commits the rows as one SQL transaction: appended as new devices, or, replacing, each position
// whose texts differ from the device loaded there written, the new ones added and the devices
// after the last row removed. Only the rows that change a device are kept until the commit.
commit_result commit_rows_in_database(void* state, change_op op, const row_source& rows, const std::function<void()>&,
                                      failure& reason)
{
    database_hold& held = hold_of(state);
    bool replacing = op == change_op::replace;
    const record_list* old = held.head;  // loaded by hold_for_rows, as loaded_count tells
    std::size_t loaded = loaded_count(held.db);
    std::deque<node> changed;  // where each change's after points
    std::vector<device_change> changes;
    std::size_t position = 0;
    // Where the old device at position lies, walked along with the rows.
    std::size_t run = 0;
    std::size_t index = 0;
    std::string why;
    bool read = rows(
        [&](const node& row) {
            ++position;
            bool over_old = replacing && position <= loaded;
            if (over_old) {
                while (index == old->runs[run].count) {
                    ++run;
                    index = 0;
                }
                if (same_texts(*record_at(old->runs[run], index++), row))
                    return true;
            }
            changed.push_back(row);
            changes.push_back({over_old ? static_cast<std::int64_t>(position) : 0, 0, false, &changed.back()});
            return true;
        },
        why);
    if (!read) {
        reason = system_failure(why);
        return commit_result::failed;
    }
    if (replacing)
        for (std::size_t gone = loaded; gone > position; --gone)
            changes.push_back({static_cast<std::int64_t>(gone), 0, true, nullptr});
    if (changes.empty())
        return commit_result::committed;
    std::int64_t devices_after = 0;
    commit_result outcome = commit_database_change(held.db, op, changes, reason, &devices_after);
    held.devices_held = static_cast<std::uint64_t>(devices_after);
    return outcome;
}

// A commit of the database finds nothing besides its own outcome, but the devices the register
// held as its rows committed, others' committed before them too.
commits_found found_in_database(void* state)
{
    database_hold& held = hold_of(state);
    commits_found found;
    found.records_held = held.devices_held;
    held.devices_held = 0;
    return found;
}

commit_standing database_standing(void* state, failure& reason)
{
    database_hold& held = hold_of(state);
    reason = held.lost_reason;
    if (!held.lost)
        return commit_standing::going;
    return held.change_lost ? commit_standing::lost : commit_standing::lost_after_change;
}

// The history, read forwards from the changes table, the scans among the changes.
bool database_history_of(void* state, const history_filter& filter, const past_changes_taker& begin,
                         const history_entry_taker& show, failure& reason)
{
    database_hold& held = hold_of(state);
    std::vector<scan_record> scans;
    scan_window window{filter.since, filter.until, 0, filter.by_number, filter.number};
    if (!read_scans(held.db, window, scans, reason))
        return false;
    auto begin_with_scans = [&](const std::vector<past_change>& happened) {
        std::vector<past_change> shown = happened;
        for (const scan_record& scan : scans)
            shown.push_back(scan_change(scan));
        begin(shown);
    };
    return show_with_scans(
        scans,
        [&](const history_entry_taker& each) {
            return read_database_history(held.db, filter, begin_with_scans, each, reason);
        },
        show);
}

bool each_database_record(void* state, const record_taker& take, failure& reason)
{
    return read_each_device(hold_of(state).db, take, reason);
}

// From its first change on, the changes table records every change of the register, those of
// other programs' SQL too: any moment since can be shown.
as_of_check database_moment(void* state, std::int64_t moment, std::int64_t& earliest, failure& reason)
{
    bool any = false;
    if (!first_change_time(hold_of(state).db, any, earliest, reason))
        return as_of_check::unreadable;
    if (!any)
        return as_of_check::no_history;
    return moment < earliest ? as_of_check::before_first : as_of_check::showable;
}

// The devices at moment, found forwards by SQL.
bool each_database_record_at(void* state, std::int64_t moment, const record_taker& take, failure& reason)
{
    return read_devices_as_of(hold_of(state).db, moment, take, reason);
}

// The changes table checked against itself and the devices table, in one snapshot.
bool database_check(void* state, register_check& found, failure& reason)
{
    return check_database_history(hold_of(state).db, found, reason);
}

// A database keeps the register in no file of this machine.
std::vector<std::string> database_files(const std::string&, void*)
{
    return {};
}

bool find_in_database(void* state, const std::string& number, std::vector<numbered_device>& found, failure& reason)
{
    return find_numbered_devices(hold_of(state).db, number, found, reason);
}

scan_recorded scan_in_database(void* state, std::int64_t since, scan_record& scan, failure& reason)
{
    return record_database_scan(hold_of(state).db, since, scan, reason);
}

// Every scan of the window, others' too, read in one statement and handed on.
bool each_database_scan(void* state, std::int64_t since, std::uint64_t after, const scan_taker& take, failure& reason)
{
    std::vector<scan_record> scans;
    scan_window window{since, std::numeric_limits<std::int64_t>::max(), after, false, {}};
    if (!read_scans(hold_of(state).db, window, scans, reason))
        return false;
    for (const scan_record& scan : scans)
        if (!take(scan))
            break;
    return true;
}

void close_database(void* state)
{
    database_hold* held = static_cast<database_hold*>(state);
    disconnect_database(held->db);
    delete held;
}

bool removed_from_database(void* state, std::uint64_t position)
{
    database_hold& held = hold_of(state);
    return !held.lost && position <= loaded_count(held.db) && device_removed(held.db, position);
}

}  // namespace

const register_calls database_calls = {
    store_kind::database,    check_conninfo,       make_database_ready,   open_database,
    take_database_changes,   commit_in_database,   commit_nothing_kept,   hold_database_for_rows,
    commit_rows_in_database, found_in_database,    database_standing,     database_label,
    database_history_of,     each_database_record, database_moment,       each_database_record_at,
    database_check,          database_files,       find_in_database,      scan_in_database,
    each_database_scan,      close_database,       removed_from_database,
};
