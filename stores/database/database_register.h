// The register in a PostgreSQL database, through libpq: its tables made once (init), every device
// loaded in list order, the changes other sessions committed taken in, and a change committed as
// one SQL transaction whose history rows the database's own trigger writes. Values cross this
// boundary converted: UTF-8 in the database, GBK in the records.
//
// The register's schema, labequip (one register per database), made by init_database:
//   schema_version  one row: the version of the schema, so that a later program can migrate;
//   devices         position (1 is the first device, dense, never changed once given), the ten
//                   fields as text (each checked to fit its field in GBK, with no white space
//                   nor control character), and version, taken from a sequence by every insert
//                   and update, so never given twice;
//   changes         the history: per device touched, its change id (increasing in commit
//                   order), the transaction, the server's time and session_user, the op (add,
//                   modify, damage, import, replace, outside), the position, the ten fields
//                   before and after (null for none) and the version after. Written by the
//                   devices table's trigger, so SQL of other programs is recorded too (as
//                   outside); only the schema's owner may change it;
//   the write functions (append_devices, rewrite_device, replace_devices, remove_devices), run
//                   with the owner's rights: the users are granted them rather than the tables,
//                   and each records the op it was called for. Every function that runs with the
//                   owner's rights has its search path fixed (pg_catalog, labequip, pg_temp).
#pragma once

#include "records/commit_result.h"
#include "records/register_check.h"
#include "records/history_filter.h"
#include "records/node.h"
#include "records/past.h"
#include "records/reason.h"
#include "records/scan.h"
#include "system/file_calls.h"
#include "system/platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// Checks a connection string (key=value pairs or a postgresql:// URI) before it is used. Returns
// false with the problem when libpq cannot read it or when it holds a password, which a command
// line shows every user of the machine.
bool check_conninfo(const std::string& conninfo, failure& problem);

// The database a connection string names, as a message may show it: its name and host only
// (what the string leaves out is libpq's default), never the rest of the string.
std::string database_label(const std::string& conninfo);

struct pg_conn;

// A session's hold on the register in a database. Its records are the first ones of the list it
// loaded them to, position by position (records added in this session and not yet taken back
// from the database follow them).
struct database_register {
    pg_conn* connection = nullptr;
    notice_teller tell = nullptr;  // where the server's warnings are said, as they come
    std::int64_t seen_change = 0;  // the last change taken into the records
    // The devices as loaded, kept in a file of no name and read from its map, so that they take
    // no memory of the program's own; none where the system gives no such file. Each device's
    // entry is its 105 bytes, then the version of its row it was read at.
    storage_file cache;
    file_map cache_map;
    // Per record taken from the database, by position: the version of its row it was read at,
    // what a change of it is checked against. The first cached positions have theirs in the
    // cache, but where changed since; the positions after them have theirs in later.
    std::size_t cached = 0;
    std::unordered_map<std::size_t, std::int64_t> changed;
    std::vector<std::int64_t> later;
};

// The number of records taken from the database: the list's first ones.
inline std::size_t loaded_count(const database_register& db)
{
    return db.cached + db.later.size();
}

// The version the record at position (1 to loaded_count) was read at.
std::int64_t version_at(const database_register& db, std::size_t position);

// Connects to the database conninfo names (checked by check_conninfo). need_tables: a database
// without the register's tables is no_tables. On any outcome but connected nothing is held. What
// the server or libpq warns of, from the session's start on, is handed to tell (none: not said).
register_open connect_database(const std::string& conninfo, bool need_tables, database_register& db, failure& reason,
                               notice_teller tell = nullptr);

// Ends the session: its locks end with it.
void disconnect_database(database_register& db);

// Makes the register's schema, its tables, functions and triggers where they are missing, and
// records the schema version, in one transaction; a register of the first version (its tables in
// public) is moved into it, every change row and id kept. Nothing outside the schema is touched:
// a schema of its name that is not a register's is refused, and so is a role that does not own
// the register (or may not make a schema), in words. Running it again changes nothing. Returns
// false with the reason.
bool init_database(database_register& db, failure& reason);

// Holds the register for a dialogue, shared with other dialogues, until the session ends: an
// import that replaces every device waits for none of them but is refused. failed: the reason.
register_open lock_for_dialogue(database_register& db, failure& reason);

// Holds the register alone until the session ends, for a change of every device: held_elsewhere
// while a dialogue has it.
register_open lock_for_replace(database_register& db, failure& reason);

// Reads every device, in position order, into new records appended to list (which must be
// empty), and remembers each one's version and the last change they include.
register_open load_devices(database_register& db, record_list& list, failure& reason);

// Hands every device, in position order, to take, one at a time and never all at once, until
// take returns false. Returns false with the reason (none when take stopped).
bool read_each_device(database_register& db, const std::function<bool(const node&)>& take, failure& reason);

// Whether the device at position (1 to loaded_count) is known to be gone from the devices table:
// no row holds its position. A failed look says no: the commit finds out.
bool device_removed(database_register& db, std::uint64_t position);

// Takes into list's records what was committed since they were read (this session's own commits
// too): changed devices get their new bytes and version, new ones are appended, removed ones
// dropped from the list. When the changes do not follow from the records (a device removed from
// the middle by hand), every device is read again. Records past the last loaded position (added
// here and not committed) are dropped first. Returns false with the reason.
bool take_changes(database_register& db, record_list& list, failure& reason);

// Reads the device at each position again into its record of list, as the database holds it:
// after a change the database refused, the records are its own again. Returns false with the
// reason.
bool reread_devices(database_register& db, record_list& list, const std::vector<std::int64_t>& positions,
                    failure& reason);

// ----- The past -------------------------------------------------------------------------------

// The history the changes table holds, as a history of the data file's journal is shown: hands
// begin the transactions with a change that filter takes (by number: every change of a position
// that bore the number before or after any change), numbered 1, 2, ... in commit order over the
// whole table, each with its server time, session user, op and the register's sizes before and
// after it; then hands show each of their changes, another program's too (the table holds every
// row it changed), in the order they were made, one at a time as the server sends them. All of
// it is read in one snapshot. Returns false with the reason (begin maybe not called).
bool read_database_history(database_register& db, const history_filter& filter,
                           const std::function<void(const std::vector<past_change>&)>& begin,
                           const std::function<void(const history_entry&)>& show, failure& reason);

// The first change's time (microseconds since 1970, UTC), before which the history shows nothing;
// none when the register has never changed. Returns false with the reason.
bool first_change_time(database_register& db, bool& any, std::int64_t& first, failure& reason);

// Hands every device as it stood at moment (each change at or before it applied, none after) to
// take, in position order, until take returns false. Returns false with the reason (none when
// take stopped).
bool read_devices_as_of(database_register& db, std::int64_t moment, const std::function<bool(const node&)>& take,
                        failure& reason);

// Checks the changes table against itself and the devices table, in one snapshot, nothing
// written: each change of a device starts from what its last one left, and every device is what
// its last change left. Returns false with the reason when they cannot be read.
bool check_database_history(database_register& db, register_check& found, failure& reason);

// One device touched by a change.
struct device_change {
    std::int64_t position = 0;      // 0: a new device, given the next position at the commit
    std::int64_t version_read = 0;  // the version this session read; 0: not checked (a replace's)
    bool removed = false;           // the position is removed, unchecked (a replace's last ones)
    const node* after = nullptr;    // the device's ten fields after the change, unless removed
};

// Commits the change as one transaction through the register's write functions, history rows and
// all, retrying it when the server aborts it for concurrency. New devices go to the next positions
// after the last, under the table's lock, in the order given; an import's numbers are checked
// there against every device committed before it. The records are left as they are: take_changes
// then brings them to the database's values, this commit's and (in conflict) the device that
// moved. reason: why it was not committed. devices_after, where given: for a change that adds,
// the devices the register holds as it commits.
commit_result commit_database_change(database_register& db, change_op op, const std::vector<device_change>& changes,
                                     failure& reason, std::int64_t* devices_after = nullptr);

// ----- A stocktake's scans --------------------------------------------------------------------
// The scans table (made by init): per scan its id (increasing in commit order), the server's
// time and session_user, the number scanned and the positions of the devices that bore it then
// (none: the number is not the register's). A member records a scan only through the function
// labequip.record_scan, which gives it all but the number; devices has an index on num.

// Sets found to every device numbered number (GBK), in position order, found through the index.
// Returns false with the reason.
bool find_numbered_devices(database_register& db, const std::string& number, std::vector<numbered_device>& found,
                           failure& reason);

// Records the scan of scan.number unless a scan at or after since recorded it (seen_before);
// scan is then the scan recorded, or the earlier one. failed: the reason.
scan_recorded record_database_scan(database_register& db, std::int64_t since, scan_record& scan, failure& reason);

// Which scans read_scans reads: made from since to until (both included), with an id above
// after, and of number (GBK) alone when by_number.
struct scan_window {
    std::int64_t since = 0;
    std::int64_t until = 0;
    std::uint64_t after = 0;
    bool by_number = false;
    std::string number;
};

// Sets scans to those of the window, in the order they were made. Returns false with the reason.
bool read_scans(database_register& db, const scan_window& window, std::vector<scan_record>& scans, failure& reason);
