// The data file that keeps the register between runs: records back to back, 105 bytes each, in
// list order, with no header.
#pragma once

#include "records/node.h"

#include <string>

// Reads the data file into a new chain of records and sets first to its start (null for none).
// A missing file gives a notice and an empty chain; a trailing part shorter than a record is
// ignored. Returns false, having written why, when the program cannot go on: the file exists
// but cannot be read, or memory ran out. The file is never changed.
bool load(node*& first);

// Writes every record behind head, in list order, to a new file that replaces the data file only
// once it is complete on disk, then releases the records. Returns false with the system's reason
// when any step fails; the data file and the list are then as they were.
bool save(node* head, std::string& reason);
