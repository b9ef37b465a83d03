// The register in a data file and its journal, as a store of the register's table of calls.
#pragma once

#include "records/register_calls.h"
#include "stores/data_file/journaled_file.h"

// The data file's calls.
extern const register_calls data_file_calls;

// The data file and journal that data_file_calls' open held in state, for a command that reads
// or writes it as a stream of records rather than through the list.
journaled_file& journaled_file_of(void* state);
