// The register as a run holds it, in whichever store keeps it (the data file with its journal,
// or a database): opened, its changes committed and others' taken, and closed, all through the
// store's table of calls. The register is a value its caller owns: two may be open at once.
#pragma once

#include "records/register_calls.h"

#include <string>

// A register as its caller holds it: the calls of its store, and the store's own hold on it.
// Made empty, opened by open_register or open_database_register, closed by close_register; never
// copied while open.
struct held_register {
    const register_calls* calls = nullptr;
    void* store = nullptr;  // none while nothing is held
};

// Opens into the_register the register in the data file at path, as use says. On any outcome but
// opened nothing is held and no record kept; reason says why where the outcome names one.
register_open open_register(held_register& the_register, const std::string& path, const register_use& use,
                            record_list& head, opening_report& opened, failure& reason);

// Checks where, a register's place in store, before it is used. Returns false with the problem.
bool check_register_place(store_kind store, const std::string& where, failure& problem);

// Makes where in store ready to keep a register (a database's tables), as the store's make_ready
// says: reached tells whether where was reached, a false return once it was is a failure to make it
// ready; reason says why.
bool make_register_place(store_kind store, const std::string& where, const register_use& use, register_open& reached,
                         failure& reason);

// Opens into the_register the register at where in store (a data file's path, a database's
// connection string checked by check_conninfo), as use says. On any outcome but opened nothing is
// held and no record kept; reason says why where the outcome names one. Where the build keeps no
// register in store, it is unreachable.
register_open open_register_in(held_register& the_register, store_kind store, const std::string& where,
                               const register_use& use, record_list& head, opening_report& opened, failure& reason);

// Opens into the_register the register in the database of conninfo (checked by check_register_place)
// for a dialogue: its tables checked, held with other dialogues for the run (held_elsewhere: an
// import replacing every device has it), and every device loaded into head. On any outcome but
// opened nothing is held; reason says why where the outcome names one.
register_open open_database_register(held_register& the_register, const std::string& conninfo, record_list& head,
                                     failure& reason, notice_teller tell = nullptr);

// Releases every record and what the register's store holds: the data file, its journal and the
// register's lock, or the database's connection. the_register is then empty.
void close_register(held_register& the_register, record_list& head);

// The place where in store as a message names it, never what a message must not show.
std::string register_place_label(store_kind store, const std::string& where);

// The place of the register at where in the_register's store as a message names it (the_register
// opened there, or tried to), never what a message must not show.
std::string register_label(const held_register& the_register, const std::string& where);

// Hands the changes of the history that filter takes to begin, then each of their entries to show,
// as the_register's store finds them. A register that is not held (none there yet) has an empty
// history. Returns false with the reason when it cannot be read.
bool register_history(const held_register& the_register, const history_filter& filter, const past_changes_taker& begin,
                      const history_entry_taker& show, failure& reason);

// Hands every record of the_register, in register order, to take, one at a time, until take
// returns false; a register not held (none there yet) has none. Returns false with the reason
// (none when take stopped).
bool register_each_record(const held_register& the_register, const record_taker& take, failure& reason);

// Whether the_register can be shown as it stood at moment; earliest: the first moment that can,
// for the outcomes that name one. A register not held has no history.
as_of_check register_check_moment(const held_register& the_register, std::int64_t moment, std::int64_t& earliest,
                                  failure& reason);

// Hands every record of the_register as it stood at moment (checked showable) to take, as
// register_each_record does.
bool register_each_record_at(const held_register& the_register, std::int64_t moment, const record_taker& take,
                             failure& reason);

// Checks the_register, opened read only, against its history, as its store checks it, writing
// nothing. Returns false with the reason where it cannot be checked (none is held).
bool check_register(const held_register& the_register, register_check& found, failure& reason);

// The files the register at where in store is kept in, that nothing else may be written over:
// with the_register held there, those its opening found too.
std::vector<std::string> register_files(store_kind store, const std::string& where, const held_register& the_register);

// Whether this build keeps a register in store (the Windows build keeps none in a database).
bool store_in_build(store_kind store);

// ----- Changes --------------------------------------------------------------------------------

// How a commit came out, and what the store's commits found besides: all the user is told of it.
struct commit_outcome {
    commit_result result = commit_result::committed;
    failure reason;  // why, where the result names one
    commits_found found;
};

// Commits c as the store commits a change: a data file's after every change that an earlier
// commit failed to, each as its own transaction; a database's at once or not at all. With no
// register open, the change fails.
commit_outcome commit_change(held_register& the_register, const change& c);

// Commits the changes kept by failed commits: committed, failed or left_to_next_start.
commit_outcome commit_kept(held_register& the_register);

// Holds the_register, opened, for rows commit_rows is to commit (an import's), as its store's
// hold_for_rows says: alone where alone is set, the records the rows are checked against loaded
// into head where load asks (a database's always). On any outcome but opened the register stays
// open as it was; reason says why.
register_open hold_for_rows(held_register& the_register, bool alone, bool load, record_list& head, failure& reason);

// Commits the rows as one change of op (import: appended; replace: the register made of them), all
// of them or none, as the store's commit_rows says; at_commit_point, when given, is called where the
// store's commit can no longer be given up but is not yet applied. With no register open, nothing
// is committed.
commit_outcome commit_rows(held_register& the_register, change_op op, const row_source& rows,
                           const std::function<void()>& at_commit_point);

// Whether more commits can be made: not once one was left to the next start, nor once the
// database's register was lost to the run (reason: why).
commit_standing register_standing(const held_register& the_register, failure& reason);

// Whether the record at position of the_register is known to have been removed by another user
// since the records were taken (a device deleted from the database), before a pass over it starts.
bool record_removed(const held_register& the_register, std::uint64_t position);

// Takes into head's records what others committed since they were read, before an operation. A
// data file changes under the run only when another program puts a new file in its place: that
// file is taken up and its records read into head. Returns false with the reason when the
// database's register is lost to the run: its connection ended, or what others committed could
// not be taken in.
bool take_others_changes(held_register& the_register, record_list& head, failure& reason);

// ----- A stocktake's scans ----------------------------------------------------------------------

// Hands every device of the_register (opened with find_numbers) that bears number (GBK) to found,
// in register order, without walking the register. A register not held has none.
bool register_find_number(const held_register& the_register, const std::string& number,
                          std::vector<numbered_device>& found, failure& reason);

// Records the scan in the_register as its store's record_scan does (durable when it returns
// recorded), unless a scan at or after since recorded its number, which scan is then set to. A
// register not held records nothing: failed.
scan_recorded register_record_scan(const held_register& the_register, std::int64_t since, scan_record& scan,
                                   failure& reason);

// Hands each scan of the_register made at or after since whose id is above after, in the order
// made, to take. A register not held has none.
bool register_each_scan(const held_register& the_register, std::int64_t since, std::uint64_t after,
                        const scan_taker& take, failure& reason);
