// What opening the register found that its caller tells the user: a register made where there
// was none, and what the start settled of a commit a crash cut short.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bytes of the journal that hold no valid entry, with a valid entry after them: damaged where
// they lie (a fault of the disk, an edit), not torn by a crash.
struct journal_damage {
    std::uint64_t entry = 0;   // its place among the journal's entries, 1 the first; 0 the first line
    std::uint64_t offset = 0;  // where it begins in the journal
    std::uint64_t size = 0;    // its bytes, up to the next valid entry
};

// What a start found and did.
struct recovery_report {
    bool completed = false;               // a commit cut short by a crash was completed
    bool left_interrupted = false;        // one was found, but none of its records holds its images: not applied
    bool outside_change = false;          // the data file is not what the journal remembers
    std::uint64_t partial_tail = 0;       // bytes of a record cut short at the file's end
    std::vector<journal_damage> damaged;  // entries of the journal found damaged, kept as they are
    std::string other_journal;            // a second journal of the file, not read: it does not follow this one
    // Positions of the completed commit's records that another program rewrote after the crash
    // (holding neither what the commit found nor what it wrote): left as that program left them.
    std::vector<std::uint64_t> rewritten;
};

// What opening the register found.
struct opening_report {
    bool created = false;  // there was no register: an empty one was made
    recovery_report recovery;
};
