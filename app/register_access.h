// The register as a command of the command line holds it: claimed as the dialogue claims it
// (found, locked, a commit that a crash cut short settled), read unless the command replaces all
// of it, and changed through the journal as the dialogue changes it, each command one
// transaction. The one place where a command opens, locks and commits the register.
#pragma once

#include "app/register_choice.h"
#include "records/node.h"
#include "register/register.h"
#include "system/platform.h"

#include <functional>
#include <string>
#include <vector>

enum class register_reading {
    records,    // load the records into the list
    lock_only,  // not loaded: the command replaces every record, or reads them one at a time
    by_number,  // not loaded, but found by number (a stocktake's scans)
};

// Whether a command may go on with the register as open_for_command left it: opened (claimed,
// and when reading records loaded), or missing (no register file yet, so no records and nothing
// claimed). Any other outcome holds nothing, and open_for_command handed back why.
constexpr bool command_may_go_on(register_open opened)
{
    return opened == register_open::opened || opened == register_open::missing;
}

// A register that a command holds.
struct command_register {
    store_kind store = store_kind::data_file;
    std::string path;      // what the command was given: the data file's path or the database's connection string
    bool claimed = false;  // locked by this command
    held_register hold;    // the register, once claimed
};

// Opens the register where says for a command that changes it (changes) or only reads it. A missing
// register is not created: a command that writes nothing leaves no file behind. When the command
// may not go on, problem is why, the message for report_problem. What an open that succeeded found
// (a commit it settled, a partial record at the data file's end) is said on standard error here,
// as the command goes on.
register_open open_for_command(const register_choice& where, register_reading reading, bool changes,
                               command_register& the_register, record_list& head, std::string& problem);

// Opens the register where says, as open_for_command does, for a command that commits rows to it
// with commit_for_command (an import; a dry run changes nothing, unset changes), held as the
// store's hold_for_rows holds it: alone where alone is set, the records the rows are checked
// against loaded into head where load asks. What an open that held it found is said on standard
// error here; when the command may not go on, problem is why, and nothing is held.
register_open open_for_rows(const register_choice& where, bool alone, bool load, bool changes,
                            command_register& the_register, record_list& head, std::string& problem);

// Hands every record of the claimed register to take, in register order, one at a time: a
// command that only reads the register never holds all of it. Stops early when take returns
// false. Returns false with problem, the message for report_problem, when the register cannot be
// read.
bool read_for_command(const command_register& the_register, const std::function<bool(const node&)>& take,
                      std::string& problem);

// Commits the rows as one change of op to the register, all of them or none, as the store's
// commit_rows does; claims (and creates) the register first when it was missing. Returns false
// with problem, the message for report_problem, when the register is as it was (or left to the
// next start, which problem says); rows that gave up without a reason have their own to tell, and
// problem is then empty. at_commit_point, when given, is called where the commit can no longer be
// given up but is not yet applied (a data file's transaction in the journal for good, before the
// data file is written). records_held, where given, is set to the records the register held as
// the rows committed where the store tells (a database, where others commit at once), else 0.
bool commit_for_command(command_register& the_register, change_op op, const row_source& rows, std::string& problem,
                        const std::function<void()>& at_commit_point = nullptr, std::uint64_t* records_held = nullptr);

// The register's place as a message names it, for the_register opened or tried.
std::string command_register_label(const command_register& the_register);

// The register itself as a message names it: the data file's register at its path, or the
// register in the database named by its label.
std::string command_register_name(const command_register& the_register);

// The files the register that where names is kept in (with the_register claimed, its journals
// too), that a command's output must not be written over.
std::vector<std::string> command_register_files(const register_choice& where, const command_register& the_register);

// Opens the register where says, as open_for_command does for a command that only reads it one
// record at a time, for a command that writes to output_path (empty: standard output). Refused
// where the output would be written over one of the register's files (asked before the open,
// and again once the claimed register names its journals too) or where the register cannot be
// opened: the message is said on standard error, nothing is held, and false returned. Otherwise
// opened tells whether the register was there (opened) or missing.
bool open_for_output(const register_choice& where, const std::string& output_path, command_register& the_register,
                     record_list& head, register_open& opened);

// Frees every record (those of head and any made and never put in it) and gives up the lock.
void close_for_command(command_register& the_register, record_list& head);
