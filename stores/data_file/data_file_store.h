// The register in a data file and its journal, as a store of the register's table of calls.
#pragma once

#include "records/register_calls.h"

// The data file's calls.
extern const register_calls data_file_calls;
