// The register as a run holds it: claimed (found and locked), a commit that a crash cut short
// settled from the journal, and its records loaded behind the head. Every change reaches the
// data file through a commit here, each reported change its own transaction in the journal.
#pragma once

#include "records/journaled_file.h"
#include "records/node.h"

#include <cstdint>
#include <string>
#include <vector>

enum class open_outcome {
    opened,
    missing,         // no file, and none was to be created
    held_elsewhere,  // another program has the register
    lock_failed,     // the lock could not be taken, for the reason given
    unreadable,      // not a register file, or it cannot be read, for the reason given
    out_of_memory,
};

// How a run uses the register.
struct register_use {
    bool create = false;        // a missing file is created empty
    bool load_records = false;  // its records are read behind head
    bool may_write = false;     // the run changes it: a commit cut short is settled on the disk
};

struct opened_register {
    std::string path;  // the file itself, its links followed
    bool created = false;
    recovery_report recovery;
};

// Opens the register at path for the run. On any outcome but opened nothing is held and no
// record kept; reason says why where the outcome names one.
open_outcome open_register(const std::string& path, const register_use& use, record_list& head, opened_register& opened,
                           std::string& reason);

// Releases every record, the data file, its journal and the register's lock.
void close_register(record_list& head);

// The data file and journal of the open register, for a command that reads or writes it as a
// stream of records rather than through the list.
journaled_file& open_register_file();

// ----- Changes --------------------------------------------------------------------------------

// One record's new bytes at its position (1 is the first record).
struct record_change {
    std::uint64_t position;
    node after;
};

// A change the dialogue reports: a device added, or one pass over a device's fields.
struct change {
    journal_op op;
    std::vector<record_change> records;
};

// Commits every change that an earlier commit failed to, then c, each as its own transaction.
// Returns false with the reason when one failed: it and those after it are kept, to be committed
// with the next change or by commit_kept.
bool commit_change(const change& c, std::string& reason);

// Commits the changes kept by a failed commit. Returns false with the reason when one failed.
bool commit_kept(std::string& reason);

// Whether changes are kept that are not yet in the data file.
bool has_uncommitted_changes();
