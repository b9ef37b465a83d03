// What labequip check finds of a register's history, in store-neutral terms: each store checks
// its own history (the data file's journal, the database's changes table) against itself and
// against the register, and the command says it in words.
#pragma once

#include "records/opening_report.h"

#include <cstdint>
#include <string>
#include <vector>

// A change as a check names it: its number in commit order and its time (microseconds since
// 1970, UTC).
struct checked_change {
    std::uint64_t seq = 0;
    std::int64_t time = 0;
};

// A change that did not start from the state the one before it left: the register was changed
// between them and nothing recorded it.
struct unfollowed_change {
    checked_change previous;  // for a database, the last change of the same device
    checked_change next;
};

// What a check found.
struct history_check {
    bool kept = false;                    // a history to check (a data file never changed has none yet)
    std::string history_path;             // a history kept in a file: its path
    std::vector<journal_damage> damaged;  // entries of the history whose bytes are damaged
    std::size_t changes = 0;              // that happened
    std::size_t outside = 0;              // of them, changes from outside that were recorded
    std::vector<unfollowed_change> unfollowed;
    bool any = false;  // a change happened: the last is last
    checked_change last;
    bool register_differs = false;                   // the register is not what the last change left
    std::int64_t differs_seen = 0;                   // when it was changed, as the store tells (0: it does not)
    std::vector<std::uint64_t> differing_positions;  // the positions found to differ, where the store tells
    bool torn = false;                               // a torn tail that the next commit cuts
};

// Whether the check found the history sound: nothing damaged, every change following the one
// before, the register what the last one left.
inline bool history_holds(const history_check& found)
{
    return found.damaged.empty() && found.unfollowed.empty() && !found.register_differs;
}
