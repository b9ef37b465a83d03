// The data file that keeps the register between runs: records back to back, 105 bytes each, in
// list order, with no header.
#pragma once

#include "records/node.h"
#include "system/platform.h"

#include <functional>
#include <string>

enum class load_result { loaded, missing, unreadable, out_of_memory };

// Reads the data file at path into a new chain of records and sets first to its start (null for
// none). A trailing part shorter than a record is ignored. missing: there is no file, and the
// chain is empty. unreadable (with the system's reason) and out_of_memory: the program cannot go
// on, and no record is kept. The file is never changed.
load_result load(const std::string& path, node*& first, std::string& reason);

// Hands each whole record of the data file at path to take, in file order, one at a time and
// never all at once, until the end or until take returns false. Returns false with the system's
// reason when the file cannot be opened or read. The file is never changed.
bool read_each_record(const std::string& path, const std::function<bool(const node&)>& take, std::string& reason);

// Writes every record behind head, in list order, to a new file that replaces the data file at
// path only once it is complete on disk. Returns false with the system's reason when any step
// fails; the data file is then as it was. The records stay in the list either way.
bool save(const std::string& path, const node* head, std::string& reason);

// A save whose records are handed to it one at a time, for a writer that never holds them all
// (an import that replaces the register). It is the same save: the data file is replaced only
// by finish_save, once every record is on disk, and stays as it was on any failure.
struct record_save {
    replacement copy;
    std::size_t pending;  // records gathered and not yet written
    bool failed;          // a write failed, for the reason kept here; finish_save reports it
    std::string reason;
};

// Starts a save of the data file at path. On failure nothing is left behind.
bool begin_save(const std::string& path, record_save& save, std::string& reason);

// Adds the record after those saved so far. Returns false once a write has failed: the save
// can then only be finished (which fails with the write's reason) or abandoned.
bool save_record(record_save& save, const node& record);

// Writes what is left and puts the new file in the data file's place. On failure, here or in an
// earlier write, the save is over and the data file is as it was.
bool finish_save(record_save& save, std::string& reason);

// Gives up a save that was begun: the data file is as it was.
void abandon_save(record_save& save);
