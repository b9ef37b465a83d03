// How a commit of the register ended, on a data file or on a database.
#pragma once

// How a commit ended.
enum class commit_result {
    committed,
    failed,              // for the reason given; the data file's change is kept, to be committed with the
                         // next change or by commit_kept; the database refused its change (no right, say):
                         // a changed device's record holds the database's values again, and an added one
                         // leaves the list at the next operation
    conflict,            // the database: another session changed the device after this one read it; nothing
                         // was written, and the records hold the device's new values
    lost,                // the database: the connection was lost, for the reason given; nothing more can be
                         // committed, and whether this change was is unknown
    changed_outside,     // the data file: another program changed the device (the file replaced)
                         // since the change found it; nothing was written, and the records hold
                         // the file's values (an added device is not in the list)
    left_to_next_start,  // the data file: the write failed, for the reason given, and putting back
                         // what it wrote failed too; the journal holds the change, which the next
                         // start completes; nothing more can be committed, and nothing is kept
};
