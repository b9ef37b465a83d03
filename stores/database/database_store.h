// The register in a database, as a store of the register's table of calls.
#pragma once

#include "records/register_calls.h"

// The database's calls. Its open that loads the records is a dialogue's: the register held with
// other dialogues for the run (an import replacing every device is refused while it is) and every
// device loaded. Otherwise it is a command's that only reads: connected, the tables there.
extern const register_calls database_calls;
