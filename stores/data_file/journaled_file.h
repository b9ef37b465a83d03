// The data file and its journal, kept together by one protocol: a change is committed by syncing
// its transaction in the journal (the commit point), then writing the data file where the change
// lies and syncing it, then marking it done. A commit whose data-file write fails puts back what
// it wrote and marks the transaction undone. A start that finds a transaction neither done nor
// undone completes it wherever its records hold what it found or what it wrote, around what
// another program changed since, and leaves the file alone when none does. The journal also
// tells when the data file was changed by another program.
#pragma once

#include "stores/data_file/journal.h"
#include "system/file_calls.h"
#include "system/platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// The journal's name beside the data file: the data file's name and this.
constexpr const char* journal_suffix = ".journal";

// Why a commit failed, where the layer finds it itself. A reason from a call on one of the two
// files starts with the file's word and ": ", so that the message names the file at fault.
namespace commit_reason {
constexpr const char* journal = "journal";
constexpr const char* data_file = "data file";
constexpr const char* no_data_file = "no file at the data file's path";
constexpr const char* held_elsewhere = "another program holds the file";
constexpr const char* left_to_next_start = "a failed commit could not be put back";
}  // namespace commit_reason

// The data file and its journal as a run holds them.
struct journaled_file {
    std::string data_path;  // the data file itself, its links followed
    // The register's lock, which the caller claimed and gives up after close_journaled; a commit
    // that takes up a file put in the data file's place moves it to that file.
    register_lock lock;
    std::string journal_path;  // where the journal is, or is made by the first commit
    storage_file data;         // open for reading; for writing too once a commit asked
    bool data_writable = false;
    storage_file journal;       // open once it exists
    bool journal_read = false;  // the journal was found and read, or made
    bool journal_writable = false;
    std::uint64_t journal_end = 0;        // where the next entry goes: the end of its valid part
    bool journal_torn = false;            // bytes past journal_end, cut off by the next commit
    bool journal_header_damaged = false;  // a journal's first line is damaged, its entries read
    // It holds part of its first bytes or none (a full disk's): the next commit writes them.
    bool journal_headless = false;
    std::uint64_t last_seq = 0;
    std::int64_t last_time = 0;
    // The journal holds no trace of the file as it is (the file replaced, the journal new in the
    // place of one found empty or removed): the next commit records it first, as an outside change.
    bool record_as_is = false;
    bool journal_renewed = false;     // a commit found the journal gone and started it anew; cleared by who says so
    bool left_to_next_start = false;  // a commit failed and could not be put back: the next start completes it
    bool remembers = false;           // some transaction was done: remembered holds what it left
    register_state remembered;        // the data file as the journal last left it
    bool remembered_identity_known = false;  // and what the file was then, when the journal says
    file_identity remembered_identity;
    register_state current;  // the data file as it is: its sum once current_known
    bool current_known = false;
    bool outside_pending = false;   // current is not remembered: recorded before the next commit
    std::int64_t outside_seen = 0;  // when the unrecorded outside change was found (the file's time)
    // Read-only runs only: what a transaction that the start did not complete would make of the
    // file, which a read sees in place of the file's bytes (position to its after image).
    std::unordered_map<std::uint64_t, record_image> overlay;
    std::uint64_t overlay_size = 0;
    bool overlaid = false;
    file_map map;  // the data file mapped by map_records, until close_journaled
    // Read-only runs only: every transaction the journal holds, as the start settled them, which
    // is what the register's past is read from. A run that writes keeps none: a long journal's
    // would take memory for the whole of a dialogue.
    std::vector<journal_transaction> transactions;
    // Every scan the journal holds, and those this run added, in order (a stocktake's, in every run).
    std::vector<scan_record> scans;
    bool journal_version_1 = false;  // the journal's first line is version 1's: a scan gives it the new one

    // A second journal whose history this one's goes on from (one left in the state folder when
    // the data file's folder took no new file, say), read as the first part of the history and
    // open until close_journaled; no commit goes into it.
    std::string earlier_journal_path;
    storage_file earlier_journal;
    // A second journal that is not read, as recovery_report tells.
    std::string other_journal_path;
    // Called at each commit's commit point (its transaction whole and synced in the journal, the
    // data file not yet written), for a command that tells from when the next start would
    // complete the change; none when empty.
    std::function<void()> at_commit_point;
};

// Opens the data file at data_path (an existing regular file, its links followed, already locked
// by the caller) and its journal. may_write: an interrupted commit is completed (or marked undone)
// now, and whether the file changed from outside is found by the first commit (a run that changes
// nothing need not read it all); otherwise nothing is written, reads see the file as completing it
// would leave it, and outside_pending is known at once.
bool open_journaled(const std::string& data_path, bool may_write, journaled_file& f, recovery_report& report,
                    std::string& reason);

void close_journaled(journaled_file& f);

// The paths of every file the register is kept in: its data file, its journals, and where its
// first journal is made while it has none.
std::vector<std::string> journaled_file_paths(const journaled_file& f);

// The size of the data file as reads see it.
std::uint64_t journaled_size(const journaled_file& f);

// Reads the image at position (1 is the first record) as reads see it: none beyond the end, and
// shorter than a record for a partial one at the end.
bool read_image(journaled_file& f, std::uint64_t position, record_image& image, std::string& reason);

// Reads the images of count positions from first on, as read_image reads each, with one read.
bool read_images(journaled_file& f, std::uint64_t first, std::size_t count, std::vector<record_image>& images,
                 std::string& reason);

// Hands each whole record, in order, to take until it returns false, as reads see the file.
bool read_each_journaled(journaled_file& f, const std::function<bool(const char* record)>& take, std::string& reason);

// Maps the data file's whole records, as reads see them, read only until close_journaled: count
// records from first on, back to back, a word of zeros readable past the last. The map follows
// the file: a commit's bytes show in it, and a file cut short by another program faults a read
// past its new end. Returns false with the reason when the system maps no such file, or reads
// see a transaction the start did not complete: the records are then read as read_each_journaled
// hands them.
bool map_records(journaled_file& f, const char*& first, std::uint64_t& count, std::string& reason);

// Hands the transaction's records to emit; returns false (with reason) to give it up.
using record_source = std::function<bool(const std::function<void(const past_record&)>& emit, std::string& reason)>;

// Commits one transaction of op whose records come from source: a record past the end makes the
// data file longer, a removed one ends it before that position. The commit goes into the file that
// the data file's path names now: one that took the place of the file held is opened, locked and
// recorded as an outside change first, as is an outside change found at the start; a journal gone
// from its path is started anew there. Returns false with the reason when it failed: the data file
// is then as it was and the transaction will never be applied; or, when the data file's write
// failed and what it wrote could not be put back, left_to_next_start is set: the next start
// completes the transaction, and no further commit is made.
bool commit_transaction(journaled_file& f, change_op op, const record_source& source, std::string& reason);

// Takes up, as a commit would, the file that the data file's path names when it is another than
// the one held (replaced sets it): opened, locked and read through the journal again, its outside
// change recorded by the next commit. The map of the file held before is handed to old_map, for the
// caller to unmap once no record lies in it. Returns false with the reason when the file could not
// be taken up (gone, held by another program): the next commit says so.
bool take_up_replaced_file(journaled_file& f, bool& replaced, file_map& old_map, std::string& reason);

// Records scan (its number and positions) in the journal as an S entry, its time and user given
// here, synced before it returns, and adds it to f.scans with its id. A journal of version 1
// takes the new first line with it; a journal gone from its path is started anew there. Returns
// false with the reason when it failed: the journal is then as it was.
bool commit_scan(journaled_file& f, scan_record& scan, std::string& reason);
