// labequip check: whether the register's journal and data file hold together.
#pragma once

#include "app/register_choice.h"

// Reads the register and its journal without writing anything and says on standard output what
// it found. Returns the exit status: 0 when every entry is sound, every transaction starts from
// the state the one before left and the data file is what the last one left; 1 when anything is
// damaged or does not follow, or the register cannot be read (said on standard error).
int run_check(const register_choice& where);
