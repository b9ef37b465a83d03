// The journal: every change the register has been through, appended beside its data file. A
// change is committed by syncing its transaction here before the data file is touched, so the
// journal is both the register's history and what a start recovers an interrupted commit from.
//
// The file begins with journal_magic (version 2; a journal of version 1, which has no S entries,
// reads as well, and takes the new first line with its first scan). Then entries, each
//   kind (1 byte: 'T' transaction, 'D' done, 'U' undone, 'S' scan), body length (8 bytes), body,
//   checksum (8)
// with every number little-endian. An entry whose length runs past the end or whose checksum
// does not match is a torn tail when no valid entry follows it (what a crash leaves): it is
// ignored, and the next commit cuts it. Bytes that hold no valid entry with a valid one after
// them are a damaged entry: kept, reported and shown in the history in its place, never cut.
//   T: seq 8, time 8 (microseconds since 1970, UTC), op 1 (a change_op's value), user length 2,
//      user, state before (size 8, sum 8); then per position touched: position 8 (1 is the first
//      record), before length 1 (255: beyond the file's end), before bytes, after length 1 (255:
//      removed), after bytes; then record count 8 and state after (size 8, sum 8).
//   D: seq 8, the data file's identity once written (device 8, inode 8, change time 8, size 8).
//   U: seq 8: the commit failed and what it wrote was put back; the transaction never happened.
//   S: time 8, user length 2, user, number length 1, number (GBK), position count 4, then each
//      position 8: a stocktake's scan of a device number, which changes no record. It is whole
//      once synced, and stands for no transaction: recovery, --as-of and check pass it by.
// A transaction with neither D nor U was cut short by a crash; the next start completes it.
#pragma once

#include "records/change_op.h"
#include "records/node.h"
#include "records/past.h"
#include "records/opening_report.h"
#include "records/scan.h"
#include "system/file_calls.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr const char journal_magic[] = "labequip-journal 2\n";
constexpr std::size_t journal_magic_size = sizeof journal_magic - 1;
// The first line of a journal of version 1, before scans: the same length as journal_magic.
constexpr const char journal_magic_v1[] = "labequip-journal 1\n";
static_assert(sizeof journal_magic_v1 == sizeof journal_magic, "a journal's first line keeps its length");

// The damage of a first line that is not journal_magic, with entries after it (journal_damage's
// entry 0).
constexpr journal_damage first_line_damage{0, 0, journal_magic_size};

// A transaction's op byte is its change_op's value: the journals already written hold these.
static_assert(static_cast<int>(change_op::add) == 1 && static_cast<int>(change_op::modify) == 2 &&
                  static_cast<int>(change_op::damage) == 3 && static_cast<int>(change_op::import) == 4 &&
                  static_cast<int>(change_op::replace) == 5 && static_cast<int>(change_op::outside) == 6,
              "the op bytes of every journal written");

// What a journal remembers of the data file: its size and the sum of its records' hashes
// (record_hash of each whole record, and of a partial one at the end), so that a change updates
// it by what it changes.
struct register_state {
    std::uint64_t size = 0;
    std::uint64_t sum = 0;
};

// The hash of a record of length bytes (a partial one at the file's end is shorter) at position.
std::uint64_t record_hash(std::uint64_t position, const char* bytes, std::size_t length);

// The records layer's own reasons, worded for the user in ui/reasons.cpp.
namespace journal_reason {
constexpr const char* not_a_journal = "not a journal of this program";
constexpr const char* ends_early = "the journal ends early";
constexpr const char* lacks_record = "the journal lacks a record the rebuild needs";
}  // namespace journal_reason

// damaged: no transaction at all but the place of a damaged entry, which may have been one.
enum class transaction_status { done, undone, pending, damaged };

// A transaction as the journal holds it; its records are read with each_journal_record.
struct journal_transaction {
    std::uint64_t seq = 0;
    std::int64_t time = 0;  // microseconds since 1970, UTC
    change_op op = change_op::add;
    std::string user;
    register_state before;
    register_state after;
    std::uint64_t record_count = 0;
    std::uint64_t records_offset = 0;  // where its first record lies in the journal
    std::uint64_t records_end = 0;
    transaction_status status = transaction_status::pending;
    bool identity_known = false;  // its D entry told the data file's identity once written
    file_identity identity;
    journal_damage damage;  // status damaged: the bytes it stands for
    storage_file journal;   // the journal it lies in, as the start that read it holds it open
};

// The whole of a journal's valid part. A damaged entry stands in transactions where it lies, so
// that a history shows it in order; its time is the next transaction's (the first moment the
// register is known again after it), or the one before's when none follows.
struct journal_contents {
    std::vector<journal_transaction> transactions;
    std::uint64_t valid_end = 0;     // where the torn tail begins, or the file's size
    bool torn = false;               // bytes past valid_end
    bool header_damaged = false;     // its first line is not journal_magic, but entries follow it
    bool version_1 = false;          // its first line is journal_magic_v1
    std::vector<scan_record> scans;  // its S entries, in order, each id its place among them from 1
};

// Reads the journal open at file. A transaction neither done nor undone that a later one follows
// was settled by that one's commit: done when the later one found the file as it left it, else
// undone. Returns false with the reason when it cannot be read or is no journal of this program.
bool read_journal(storage_file file, journal_contents& contents, std::string& reason);

// Hands each record of transaction t, in order, to visit. Returns false with the reason when the
// journal cannot be read.
bool each_journal_record(storage_file file, const journal_transaction& t,
                         const std::function<void(const past_record&)>& visit, std::string& reason);

// ----- Writing --------------------------------------------------------------------------------

// A transaction being appended at the journal's end: its bytes are gathered and written in
// pieces, and the entry's length and checksum complete it once every record is in.
struct transaction_writer {
    storage_file file;
    std::uint64_t start = 0;    // where the entry begins
    std::uint64_t written = 0;  // bytes of the entry written so far
    std::string pending;        // bytes not yet written
    std::uint64_t checksum = 0;
    std::uint64_t record_count = 0;
    std::uint64_t records_offset = 0;  // where the first record lies in the journal
    std::uint64_t records_end = 0;     // and where the records end, once ended
    register_state state;              // the data file as the records so far leave it
    bool failed = false;               // a write failed, for the reason kept here
    std::string reason;
};

// Starts the transaction t (its seq, time, op, user and state before) at offset end of the
// journal open at file.
void begin_transaction(transaction_writer& w, storage_file file, std::uint64_t end, const journal_transaction& t);

// Adds the record, updating the state after by its images: a record past the end makes the file
// longer, a removed one ends it before that position.
void add_transaction_record(transaction_writer& w, const past_record& r);

// Writes the rest of the entry: the count and the state after. Returns false with the reason when
// any write failed. Nothing is synced.
bool end_transaction(transaction_writer& w, std::uint64_t& entry_end, std::string& reason);

// Appends a D entry for seq at end, with the data file's identity; end moves past it. Returns
// false with the reason when the write failed.
bool append_done(storage_file file, std::uint64_t& end, std::uint64_t seq, const file_identity& id,
                 std::string& reason);

// Appends a U entry for seq at end; end moves past it. Returns false with the reason when the
// write failed.
bool append_undone(storage_file file, std::uint64_t& end, std::uint64_t seq, std::string& reason);

// Appends an S entry for scan (its time, user, number and positions) at end; end moves past it.
// Returns false with the reason when the write failed. Nothing is synced.
bool append_scan(storage_file file, std::uint64_t& end, const scan_record& scan, std::string& reason);
