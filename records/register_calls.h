// The calls a store of the register answers, as one table per store: the data file with its
// journal, and the database. The register a run holds is written once over this table, as the
// journal is over file_calls; a store is added by filling the table in a folder of its own and
// naming it in the register's list of stores.
#pragma once

#include "records/change_op.h"
#include "records/commit_result.h"
#include "records/history_filter.h"
#include "records/node.h"
#include "records/opening_report.h"
#include "records/past.h"
#include "records/register_check.h"
#include "records/reason.h"
#include "records/scan.h"
#include "system/platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The stores a register is kept in.
enum class store_kind { data_file, database };

// How a run uses the register.
struct register_use {
    bool create = false;           // a missing register is created empty
    bool load_records = false;     // its records are read into head (a database's: held for a dialogue too)
    bool may_write = false;        // the run changes it: a commit cut short is settled on the disk
    notice_teller tell = nullptr;  // where a database's warnings are said as they come
    bool find_numbers = false;  // devices are found by number (a stocktake's): a store that must index them does so now
};

// One record's new bytes at its position (1 is the first record), and the record as the change
// found it there (none for a device added at the end).
struct record_change {
    std::uint64_t position;
    node after;
    bool found = false;
    node before{};
};

// A change the dialogue reports: a device added, or one pass over a device's fields.
struct change {
    change_op op;
    std::vector<record_change> records;
};

// What a store's commits found since it was last asked, besides each commit's own outcome.
struct commits_found {
    // The journal was gone from its path and a new one was started there: the history before it
    // is not in the new journal.
    bool journal_started_again = false;
    // Changes kept by an earlier failed commit that a later commit refused, another program
    // having changed their devices: they are not saved.
    std::size_t kept_refused = 0;
    // The records the register held as the last commit of rows committed, where the store tells
    // (a database, where others commit at the same time); 0 where it does not.
    std::uint64_t records_held = 0;
};

// Whether the register takes more commits in this run.
enum class commit_standing {
    going,
    left_to_next_start,  // a commit failed and could not be put back: the next start completes it
    // The database's register is lost to the run, for the reason given: its connection ended, or
    // what others committed could not be taken in; a change in hand was lost with it.
    lost,
    lost_after_change,  // the same once the last change was committed: no change was lost
};

// Hands on the changes a history shows, every one of them at once and before any entry (so that
// their writing can be sized).
using past_changes_taker = std::function<void(const std::vector<past_change>& happened)>;
// Hands on one entry of a history.
using history_entry_taker = std::function<void(const history_entry& entry)>;

// Takes one record; returns false to stop.
using record_taker = std::function<bool(const node& record)>;

// Hands each row to take, in order, until take returns false. Returns false to give up what the
// rows were for: with the reason, or with none where the rows themselves were refused (a file's
// faults, which its reader tells).
using row_source = std::function<bool(const record_taker& take, std::string& reason)>;

// The calls of one store. state is the store's own hold on the register, made by open and
// handed to every other call; no one else reads it.
struct register_calls {
    store_kind kind;
    // Checks where before it is used. Returns false with the problem (a database's connection
    // string that libpq cannot read or that holds a password).
    bool (*check_place)(const std::string& where, failure& problem);
    // Makes where ready to keep a register, where it needs making (a database's tables; a data
    // file is made when first written), as use says. reached: whether where was reached (opened),
    // and if not why, for reason; a false return once reached is a failure to make it ready.
    bool (*make_ready)(const std::string& where, const register_use& use, register_open& reached, failure& reason);
    // Opens the register at where (a data file's path, a database's connection string) as use
    // says, its records loaded into head when use asks. On any outcome but opened nothing is
    // held, state is none and reason says why where the outcome names one.
    register_open (*open)(const std::string& where, const register_use& use, record_list& head, opening_report& opened,
                          void*& state, failure& reason);
    // Takes into head's records what others committed since they were read. Returns false with
    // the reason when the register cannot go on.
    bool (*take_others_changes)(void* state, record_list& head, failure& reason);
    // Commits c, with what the store keeps of earlier failed commits, as commit_result says:
    // what the store does with a change it failed to commit or refused is its own.
    commit_result (*commit)(void* state, const change& c, failure& reason);
    // Commits what earlier failed commits kept: committed (those refused are counted in what
    // commits found), failed or left_to_next_start, with the reason.
    commit_result (*commit_kept)(void* state, failure& reason);
    // Holds the opened register for rows that commit_rows is to commit (an import's): alone where
    // alone is set, refused while another holds it (held_elsewhere: a dialogue on a database;
    // lock_failed with the reason); and with the records the rows are checked against loaded into
    // head (empty) where load asks, or where the store compares each row with the record it
    // replaces (a database's, always): out_of_memory, or unreadable with the reason. On any outcome
    // but opened the register stays open as it was.
    register_open (*hold_for_rows)(void* state, bool alone, bool load, record_list& head, failure& reason);
    // Commits the rows rows hands as one change of op, all of them or none: import appends them
    // after the register's records; replace makes them the register, a position whose texts are
    // the row's left as it is (its bytes after the terminators too) and the records after the last
    // row removed. No row to append commits nothing; a replace that changes no record is the
    // store's to record or not (a data file's journal keeps it, a database does not). at_commit_point, when given, is
    // called where the store's commit can no longer be given up but is not yet applied (a data file's transaction whole
    // in its journal; a database commits in one step, and has no such point). Returns committed; left_to_next_start
    // with the reason; or another outcome with the reason, none where rows gave up without one.
    commit_result (*commit_rows)(void* state, change_op op, const row_source& rows,
                                 const std::function<void()>& at_commit_point, failure& reason);
    // What commits found since this was last asked.
    commits_found (*found)(void* state);
    // Whether more commits can be made, and why not (reason) where the register is lost.
    commit_standing (*standing)(void* state, failure& reason);
    // The register's place as a message names it: a data file's path; a database's name and host,
    // never the rest of its connection string.
    std::string (*label)(const std::string& where);
    // Hands the changes of the history that filter takes to begin, then each of their entries to
    // show, in the order they were made, each store finding its past its own way. Returns false
    // with the reason when the history cannot be read (begin was then maybe not called).
    bool (*history)(void* state, const history_filter& filter, const past_changes_taker& begin,
                    const history_entry_taker& show, failure& reason);
    // Hands every record, in register order, to take, one at a time and never all at once, until
    // take returns false. Returns false with the reason (none when take stopped).
    bool (*each_record)(void* state, const record_taker& take, failure& reason);
    // Whether the register can be shown as it stood at moment; earliest is then the first moment
    // that can (for the outcomes that name one), reason why the past is unreadable.
    as_of_check (*check_moment)(void* state, std::int64_t moment, std::int64_t& earliest, failure& reason);
    // Hands every record as it stood at moment (checked showable) to take, as each_record does,
    // each store rebuilding it its own way.
    bool (*each_record_at)(void* state, std::int64_t moment, const record_taker& take, failure& reason);
    // Checks the register, opened read only, against its history, writing nothing. Returns false
    // with the reason where the store cannot check it.
    bool (*check)(void* state, register_check& found, failure& reason);
    // The files the register at where is kept in, that nothing else may be written over: those
    // known before it is opened, and with state (none before) those opening found.
    std::vector<std::string> (*files)(const std::string& where, void* state);
    // ----- A stocktake's scans ----------------------------------------------------------------
    // Hands every device that bears number (GBK) to found, in register order, without walking the
    // register (an index by number). Returns false with the reason when it cannot be read.
    bool (*find_number)(void* state, const std::string& number, std::vector<numbered_device>& found, failure& reason);
    // Records the scan of scan.number marking scan.positions (none: a number the register does not
    // hold), with the time and the user the store gives it, durable before it returns: recorded,
    // scan then as recorded; or seen_before, when a scan at or after since recorded the number
    // already, which scan is then set to and nothing is recorded; or failed, for reason.
    scan_recorded (*record_scan)(void* state, std::int64_t since, scan_record& scan, failure& reason);
    // Hands each scan made at or after since whose id is above after, in the order they were made,
    // to take (others' too, where several scan at once). Returns false with the reason (none when
    // take stopped).
    bool (*each_scan)(void* state, std::int64_t since, std::uint64_t after, const scan_taker& take, failure& reason);
    // Releases the register: its store's files, lock or connection. The records stay the
    // caller's, released first.
    void (*close)(void* state);
    // Whether the record at position (1 is the first), as the records were last taken, is known
    // to be gone from the register since: another user removed it. A store that cannot tell, or
    // whose records no one else removes, says no; the commit then finds what became of it.
    bool (*removed)(void* state, std::uint64_t position);
};
