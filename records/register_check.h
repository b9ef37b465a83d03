// What a check of the register found, as labequip check says it: the pieces of its history found
// damaged, each change that did not start from what the one before it left, and whether the
// register is what the last one left. Each store checks its own history its own way.
#pragma once

#include "records/opening_report.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A change as a check names it: its number in the history, and when it was made (microseconds
// since 1970, UTC).
struct checked_change {
    std::uint64_t seq = 0;
    std::int64_t time = 0;
};

// Two changes in a row, the later of which did not start from the state the earlier left: the
// register was changed between them and nothing recorded it.
struct unfollowed_change {
    checked_change previous;
    checked_change next;
};

struct register_check {
    bool history_found = false;  // there is a history to check (a data file has none before its first commit)
    std::string history_place;   // where it is kept: a data file's journal's path (a database's: none)
    std::size_t changes = 0;     // that happened, the changes from outside recorded among them
    std::size_t outside = 0;     // of them, changes from outside that a commit recorded
    std::vector<journal_damage> damaged;
    std::vector<unfollowed_change> unfollowed;
    bool any_change = false;  // some change happened: last is the last one
    checked_change last;
    bool outside_change = false;    // the register is not what the last change left
    std::int64_t outside_seen = 0;  // and when it was changed, as far as the register tells
    // The positions found not to be what their last change left, where the store tells which (a
    // database's devices table: the first hundred).
    std::vector<std::uint64_t> differing_positions;
    bool torn = false;  // a piece cut short at the history's end, which the next commit cuts off
};

// Whether the check found the register sound: nothing damaged, every change following the one
// before, the register what the last one left.
inline bool register_holds(const register_check& check)
{
    return check.damaged.empty() && check.unfollowed.empty() && !check.outside_change;
}
