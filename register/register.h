// The register as a run holds it: claimed (found and locked), a commit that a crash cut short
// settled from the journal, and its records loaded into the list. Every change reaches the
// data file through a commit here, each reported change its own transaction in the journal.
// Or the register in a database: connected, held for the dialogue, every device loaded, and each
// reported change committed there as one SQL transaction.
#pragma once

#include "records/change_op.h"
#include "records/commit_result.h"
#include "stores/data_file/journaled_file.h"
#include "records/node.h"
#include "system/platform.h"

#include <cstdint>
#include <string>
#include <vector>

// How a run uses the register.
struct register_use {
    bool create = false;        // a missing file is created empty
    bool load_records = false;  // its records are read into head
    bool may_write = false;     // the run changes it: a commit cut short is settled on the disk
};

// What opening the register found that its caller tells the user.
struct opening_report {
    bool created = false;  // there was no register: an empty one was made
    recovery_report recovery;
};

// Opens the register at path for the run. On any outcome but opened nothing is held and no
// record kept; reason says why where the outcome names one.
register_open open_register(const std::string& path, const register_use& use, record_list& head, opening_report& opened,
                            std::string& reason);

// Releases every record, the data file, its journal and the register's lock.
void close_register(record_list& head);

// The data file and journal of the register the run holds (open_register opened them), for a
// command that reads or writes it as a stream of records rather than through the list.
journaled_file& held_register_file();

// ----- Changes --------------------------------------------------------------------------------

// One record's new bytes at its position (1 is the first record), and the record as the change
// found it there (none for a device added at the end).
struct record_change {
    std::uint64_t position;
    node after;
    bool found = false;
    node before{};
};

// A change the dialogue reports: a device added, or one pass over a device's fields.
struct change {
    change_op op;
    std::vector<record_change> records;
};

// Commits every change that an earlier commit failed to, then c, each as its own transaction.
// A change of the database is committed at once or not at all.
commit_result commit_change(const change& c, std::string& reason);

// Commits the changes kept by a failed commit. Returns false with the reason when one failed.
bool commit_kept(std::string& reason);

// Whether a commit found the journal gone from its path and started a new one there, since this
// was last asked: the history before it is not in the new journal.
bool journal_started_again();

// How many changes kept by an earlier failed commit were refused since this was last asked, when
// a later commit found that another program had changed their devices: they are not saved.
std::size_t kept_changes_refused();

// Whether a commit failed and could not be put back (commit_result::left_to_next_start): nothing
// more can be committed in this run.
bool commits_left_to_next_start();

// ----- In a database --------------------------------------------------------------------------

// Opens the register in the database of conninfo (checked by check_conninfo) for a dialogue: its
// tables checked, held with other dialogues for the run (held_elsewhere: an import replacing
// every device has it), and every device loaded into head. On any outcome but opened nothing
// is held; reason says why where the outcome names one.
register_open open_database_register(const std::string& conninfo, record_list& head, std::string& reason);

// Takes into head's records what other sessions committed since they were read, before
// an operation. A data file changes under the run only when another program puts a new file in its
// place: that file is taken up and its records read into head. Returns false with the reason when
// the database's connection was lost.
bool take_others_changes(record_list& head, std::string& reason);

// Whether the database's connection was lost, and why: the run cannot go on.
bool register_lost(std::string& reason);
