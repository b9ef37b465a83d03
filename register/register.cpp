// Opening and closing the register for a run, and committing the dialogue's changes.
#include "register/register.h"

#include "stores/data_file/data_file.h"
#include "stores/database/database_register.h"
#include "system/platform.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

// The register the run holds: its data file and journal, and the changes a failed commit kept;
// or its database, the list its devices are loaded into, and why the connection was lost.
struct held_register {
    journaled_file file;
    std::deque<change> kept;
    std::size_t kept_refused = 0;  // kept changes refused since last asked: another program changed the device
    bool in_database = false;
    database_register db;
    record_list* head = nullptr;
    bool lost = false;
    std::string lost_reason;
};

held_register this_run;

register_open claimed(const std::string& path, const register_use& use, opening_report& opened, std::string& reason)
{
    register_file file{};
    register_open claim = claim_register(path, use.create, file, reason);
    if (claim != register_open::opened)
        return claim;
    opened.created = file.created;
    // The lock proves that no commit is running: a transaction the journal holds unfinished is a
    // crash's.
    if (!open_journaled(file.path, use.may_write, this_run.file, opened.recovery, reason)) {
        close_journaled(this_run.file);
        release_register();
        return register_open::unreadable;
    }
    return register_open::opened;
}

// Whether the file's image at r's position is as the change found it: the record it changed, or
// for a device added the file's end (only a partial record, at most, at its position).
bool as_change_found(const record_change& r, const record_image& image)
{
    if (r.found)
        return image.present && image.length == record_size && std::memcmp(image.bytes, &r.before, record_size) == 0;
    std::uint64_t size = journaled_size(this_run.file);
    return (r.position - 1) * record_size <= size && size < r.position * record_size;
}

// Gives the list's record at position the file's values (image), or its values before the
// change where the file has no record there.
void take_file_values(const record_change& r, const record_image& image)
{
    node* record = this_run.head != nullptr ? record_at_position(this_run.head, r.position) : nullptr;
    if (record == nullptr || !r.found)
        return;
    if (image.present && image.length == record_size)
        std::memcpy(record, image.bytes, record_size);
    else
        std::memcpy(record, &r.before, record_size);
}

// Commits one change as its own transaction, each record's before image read from the file, and
// only where the file is as the change found it.
commit_result commit_one(const change& c, std::string& reason)
{
    bool changed_outside = false;
    record_source source = [&](const std::function<void(const journal_record&)>& emit, std::string& why) {
        for (const record_change& r : c.records) {
            journal_record record;
            record.position = r.position;
            if (!read_image(this_run.file, r.position, record.before, why))
                return false;
            if (!as_change_found(r, record.before)) {
                take_file_values(r, record.before);
                changed_outside = true;
            }
            record.after = whole_image(r.after);
            emit(record);
        }
        return !changed_outside;
    };
    if (commit_transaction(this_run.file, c.op, source, reason))
        return commit_result::committed;
    if (changed_outside)
        return commit_result::changed_outside;
    return this_run.file.left_to_next_start ? commit_result::left_to_next_start : commit_result::failed;
}

// Commits the kept changes in order, each its own transaction, until one fails. One refused
// because another program changed the file under it is dropped (its records hold the file's
// values); one left to the next start drops every kept change, since nothing more is committed.
// Returns how the last one tried ended; the refused ones before it (all of them, unless the last is
// the caller's own, which the caller tells) are counted for kept_changes_refused.
commit_result commit_each_kept(bool last_is_callers, std::string& reason)
{
    commit_result result = commit_result::committed;
    while (!this_run.kept.empty()) {
        result = commit_one(this_run.kept.front(), reason);
        if (result == commit_result::failed)
            return result;
        if (result == commit_result::left_to_next_start) {
            this_run.kept.clear();
            return result;
        }
        if (result == commit_result::changed_outside && (!last_is_callers || this_run.kept.size() > 1))
            ++this_run.kept_refused;
        this_run.kept.pop_front();
    }
    return result;
}

// ----- In a database --------------------------------------------------------------------------

// Notes that the connection was lost, for reason.
void note_lost(const std::string& reason)
{
    this_run.lost = true;
    this_run.lost_reason = reason;
}

// Commits c in the database. New devices go to the next positions there, whatever their place in
// this list; each changed device is checked against the version this session read. The list is
// brought to the database after a pass (its version is needed for the next), but not after an
// add: Add goes on appending to its list, which the next operation's take makes the database's.
commit_result commit_in_database(const change& c, std::string& reason)
{
    if (this_run.lost) {
        reason = this_run.lost_reason;
        return commit_result::lost;
    }
    std::vector<device_change> changes;
    for (const record_change& r : c.records) {
        if (c.op == change_op::add || r.position > loaded_count(this_run.db))
            changes.push_back({0, 0, false, &r.after});
        else
            changes.push_back(
                {static_cast<std::int64_t>(r.position), version_at(this_run.db, r.position), false, &r.after});
    }
    commit_result outcome = commit_database_change(this_run.db, c.op, changes, reason);
    if (outcome == commit_result::lost) {
        note_lost(reason);
        return commit_result::lost;
    }
    if (outcome == commit_result::failed) {
        // The records back to the database's: a refused add is dropped by the next take.
        std::vector<std::int64_t> positions;
        for (const device_change& d : changes)
            if (d.position != 0)
                positions.push_back(d.position);
        std::string why;
        if (!reread_devices(this_run.db, *this_run.head, positions, why)) {
            note_lost(why);
            reason = why;
            return commit_result::lost;
        }
        return commit_result::failed;
    }
    if (c.op != change_op::add) {
        std::string why;
        if (!take_others_changes(*this_run.head, why)) {
            reason = why;
            return commit_result::lost;
        }
    }
    return outcome == commit_result::conflict ? commit_result::conflict : commit_result::committed;
}

// Takes up a data file that another program put in the place of the one the run holds (an
// editor's or a sync tool's save by rename), and reads its records into head in place of the old
// file's, so that the next operation works on what the file holds. A file that cannot be taken up
// or read now is left to the next commit, which refuses or fails the change and says why.
void take_replaced_file(record_list& head)
{
    bool replaced = false;
    file_map old_map;
    std::string reason;
    if (!take_up_replaced_file(this_run.file, replaced, old_map, reason) || !replaced)
        return;
    record_list taken{};
    if (load(this_run.file, taken, reason) != register_open::opened) {
        files.unmap(this_run.file.map);
        this_run.file.map = old_map;  // the records stay as they were read
        return;
    }
    release_records(&head);
    files.unmap(old_map);
    std::swap(head, taken);
}

}  // namespace

register_open open_register(const std::string& path, const register_use& use, record_list& head, opening_report& opened,
                            std::string& reason)
{
    opened = opening_report{};
    this_run.kept.clear();
    this_run.head = nullptr;
    register_open outcome = claimed(path, use, opened, reason);
    if (outcome != register_open::opened || !use.load_records)
        return outcome;
    outcome = load(this_run.file, head, reason);
    this_run.head = &head;  // a change another program made first is taken into its records
    if (outcome == register_open::opened)
        return outcome;
    close_journaled(this_run.file);
    release_register();
    return outcome;
}

void close_register(record_list& head)
{
    release_records(&head);
    if (this_run.in_database) {
        disconnect_database(this_run.db);
        this_run = held_register{};
        return;
    }
    close_journaled(this_run.file);
    this_run.kept.clear();
    this_run.head = nullptr;
    release_register();
}

journaled_file& held_register_file()
{
    return this_run.file;
}

commit_result commit_change(const change& c, std::string& reason)
{
    if (this_run.in_database)
        return commit_in_database(c, reason);
    this_run.kept.push_back(c);
    return commit_each_kept(true, reason);
}

bool commit_kept(std::string& reason)
{
    commit_result result = commit_each_kept(false, reason);
    return result != commit_result::failed && result != commit_result::left_to_next_start;
}

bool journal_started_again()
{
    bool renewed = this_run.file.journal_renewed;
    this_run.file.journal_renewed = false;
    return renewed;
}

std::size_t kept_changes_refused()
{
    std::size_t refused = this_run.kept_refused;
    this_run.kept_refused = 0;
    return refused;
}

bool commits_left_to_next_start()
{
    return this_run.file.left_to_next_start;
}

register_open open_database_register(const std::string& conninfo, record_list& head, std::string& reason)
{
    this_run = held_register{};
    register_open outcome = connect_database(conninfo, true, this_run.db, reason);
    if (outcome != register_open::opened)
        return outcome;
    outcome = lock_for_dialogue(this_run.db, reason);
    if (outcome == register_open::opened) {
        outcome = load_devices(this_run.db, head, reason);
        if (outcome == register_open::opened) {
            this_run.in_database = true;
            this_run.head = &head;
            return outcome;
        }
        release_records(&head);
    }
    disconnect_database(this_run.db);
    return outcome;
}

bool take_others_changes(record_list& head, std::string& reason)
{
    if (!this_run.in_database) {
        take_replaced_file(head);
        return true;
    }
    if (!this_run.lost && take_changes(this_run.db, head, reason))
        return true;
    if (!this_run.lost)
        note_lost(reason);
    reason = this_run.lost_reason;
    return false;
}

bool register_lost(std::string& reason)
{
    reason = this_run.lost_reason;
    return this_run.lost;
}
