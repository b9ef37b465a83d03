// The data file that keeps the register between runs: records back to back, 105 bytes each, in
// list order, with no header. A trailing part shorter than a record is no record; it stays in
// the file until a commit overwrites it, and the journal keeps its bytes then.
#pragma once

#include "stores/data_file/journaled_file.h"
#include "records/node.h"
#include "system/platform.h"

#include <functional>
#include <string>

// Makes the empty list the whole records of the open data file, as reads see it: over the file's map
// where map_records maps it, read into records of the list's own where not. unreadable (with
// the system's reason) and out_of_memory: the program cannot go on, and the list is left empty.
// The file is never changed.
register_open load(journaled_file& file, record_list& list, std::string& reason);

// Hands each whole record of the open data file to take, in file order, one at a time and never
// all at once, until the end or until take returns false. Returns false with the system's reason
// when the file cannot be read. The file is never changed.
bool read_each_record(journaled_file& file, const std::function<bool(const node&)>& take, std::string& reason);
