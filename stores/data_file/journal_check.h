// What the register's journal and data file say of each other, as labequip check asks: the
// journal's damaged entries, each transaction that does not start from the state the one before
// it left, and whether the data file is what the last one left. Nothing here writes.
#pragma once

#include "records/register_check.h"
#include "stores/data_file/journaled_file.h"

// Checks the register open at f, read only: its transactions as the start settled them.
register_check check_journal(const journaled_file& f);
