// Opening and closing the register for a run, and committing the dialogue's changes.
#include "records/register.h"

#include "records/data_file.h"
#include "system/platform.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

// The register the run holds: its data file and journal, and the changes a failed commit kept.
struct held_register {
    journaled_file file;
    std::deque<change> kept;
};

// Shared by every function below, so a run holds one register at a time.
held_register held;

// Takes the lock first and opens the journal under it. When the claim itself fails there is
// nothing to undo; when the journal fails to open, the files are closed before the lock is let go.
open_outcome claimed(const std::string& path, const register_use& use, opened_register& opened, std::string& reason)
{
    register_file file{};
    switch (claim_register(path, use.create, file, reason)) {
    case claim_result::claimed:
        break;
    case claim_result::missing:
        return open_outcome::missing;
    case claim_result::held_elsewhere:
        return open_outcome::held_elsewhere;
    case claim_result::lock_failed:
        return open_outcome::lock_failed;
    case claim_result::refused:
        return open_outcome::unreadable;
    }
    opened.path = file.path;
    opened.created = file.created;
    // The lock proves that no commit is running: a transaction the journal holds unfinished is a
    // crash's.
    if (!open_journaled(file.path, use.may_write, held.file, opened.recovery, reason)) {
        close_journaled(held.file);
        release_register();
        return open_outcome::unreadable;
    }
    return open_outcome::opened;
}

// Commits one change as its own transaction, each record's before image read from the file.
bool commit_one(const change& c, std::string& reason)
{
    // Reads each before image only when the commit asks for it, so it shows what the changes
    // committed earlier left. If two kept changes both touch position 5, the second's before image
    // is the first's after image.
    record_source source = [&](const std::function<void(const journal_record&)>& emit, std::string& why) {
        for (const record_change& r : c.records) {
            journal_record record;
            record.position = r.position;
            if (!read_image(held.file, r.position, record.before, why))
                return false;
            // The after image is always a whole record: a change made here can add or rewrite a
            // record, not remove one.
            record.after.present = true;
            record.after.length = record_size;
            std::memcpy(record.after.bytes, &r.after, record_size);
            emit(record);
        }
        return true;
    };
    return commit_transaction(held.file, c.op, source, reason);
}

} // namespace

open_outcome open_register(const std::string& path, const register_use& use, record_list& head, opened_register& opened,
                           std::string& reason)
{
    opened = opened_register{};
    // Changes kept from an earlier register must not be committed into this one.
    held.kept.clear();
    open_outcome outcome = claimed(path, use, opened, reason);
    if (outcome != open_outcome::opened || !use.load_records)
        return outcome;
    switch (load(held.file, head, reason)) {
    case load_result::loaded:
        return open_outcome::opened;
    case load_result::missing:
    case load_result::unreadable:
        outcome = open_outcome::unreadable;
        break;
    case load_result::out_of_memory:
        outcome = open_outcome::out_of_memory;
        break;
    }
    close_journaled(held.file);
    release_register();
    return outcome;
}

// Changes still kept are dropped here without being committed, so has_uncommitted_changes has to
// be asked before this call.
void close_register(record_list& head)
{
    release_records(&head);
    close_journaled(held.file);
    held.kept.clear();
    release_register();
}

journaled_file& open_register_file()
{
    return held.file;
}

bool commit_change(const change& c, std::string& reason)
{
    // Queued behind the older changes, so false may mean that one of those failed and c was not
    // tried. Either way c is now kept: passing it again would queue it twice, and commit_kept is
    // the way to retry.
    held.kept.push_back(c);
    return commit_kept(reason);
}

bool commit_kept(std::string& reason)
{
    while (!held.kept.empty()) {
        if (!commit_one(held.kept.front(), reason))
            return false;
        // Removed only once committed. With A, B and C kept and B failing, A is gone and B and C
        // stay in order for the next try.
        held.kept.pop_front();
    }
    return true;
}

bool has_uncommitted_changes()
{
    return !held.kept.empty();
}
