// The register as a run holds it: claimed (found and locked), any save that a crash cut short
// completed, the leftovers of killed saves removed, and its records loaded behind the head.
#pragma once

#include "records/node.h"

#include <string>

enum class open_outcome {
    opened,
    missing,         // no file, and none was to be created
    held_elsewhere,  // another program has the register
    lock_failed,     // the lock could not be taken, for the reason given
    unreadable,      // not a register file, or it cannot be read, for the reason given
    out_of_memory,
};

struct opened_register {
    std::string path;     // the file itself, its links followed: what saving writes
    bool created;         // it did not exist and was created empty
    bool completed_save;  // a save that a crash cut short was completed first
};

// Opens the register at path for the run. create: a missing file is created empty. load_records:
// its records are read behind head (otherwise head's list stays empty). On any outcome but opened
// nothing is held and no record kept; reason says why where the outcome names one.
open_outcome open_register(const std::string& path, bool create, bool load_records, node& head,
                           opened_register& opened, std::string& reason);

// Releases every record and the register's lock.
void close_register(node& head);
