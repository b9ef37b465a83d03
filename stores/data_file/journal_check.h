// What the register's journal and data file say of each other, as labequip check asks: the
// journal's damaged entries, each transaction that does not start from the state the one before
// it left, and whether the data file is what the last one left. Nothing here writes.
#pragma once

#include "stores/data_file/journal.h"
#include "stores/data_file/journaled_file.h"

#include <cstdint>
#include <vector>

// A transaction that did not start from the state the one before it left: the data file was
// changed between them and nothing recorded it.
struct unfollowed_transaction {
    const journal_transaction* previous;
    const journal_transaction* next;
};

// What a check found in the register held by a read-only start (its transactions as it settled
// them). The pointers are into that register's transactions.
struct journal_check {
    std::size_t transactions = 0;  // that happened, the outside changes recorded among them
    std::size_t outside = 0;       // of them, changes from outside that a commit recorded
    std::vector<journal_damage> damaged;
    std::vector<unfollowed_transaction> unfollowed;
    const journal_transaction* last = nullptr;  // the last that happened, if any
    bool outside_change = false;                // the data file is not what the last one left
    std::int64_t outside_seen = 0;              // and when it was changed, as the file tells
    bool torn = false;                          // a torn tail that the next commit cuts
};

// Checks the register open at f, read only: its transactions as the start settled them.
journal_check check_journal(const journaled_file& f);

// Whether the check found the register sound: nothing damaged, every transaction following the
// one before, the data file what the last one left.
bool journal_holds(const journal_check& check);
