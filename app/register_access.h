// The register as a command of the command line holds it: claimed as the dialogue claims it
// (found, locked, an interrupted save completed, leftovers removed), read unless the command
// replaces all of it, and saved as the dialogue saves it. The one place where a command opens,
// locks and saves the register.
#pragma once

#include "records/data_file.h"
#include "records/node.h"

#include <functional>
#include <string>

enum class register_reading {
    records,    // load the records behind the head
    lock_only,  // not loaded: the command replaces every record, or reads them one at a time
};

enum class register_opened {
    opened,   // claimed, and when reading records loaded
    missing,  // there is no register file yet, so no records and nothing claimed
    failed,   // nothing held; why was said on standard error
};

// A register that a command holds.
struct command_register {
    std::string path;      // what the command was given
    std::string file;      // the file itself, links followed: what a save writes
    bool claimed = false;  // locked by this command
};

// Opens the register at path for a command. A missing register is not created: a command that
// writes nothing leaves no file behind.
register_opened open_for_command(const std::string& path, register_reading reading, command_register& held,
                                 node& head);

// Hands every record of the claimed register to take, in register order, one at a time: a
// command that only reads the register never holds all of it. Stops early when take returns
// false. Returns false, having said why on standard error, when the register cannot be read.
bool read_for_command(const command_register& held, const std::function<bool(const node&)>& take);

// Saves every record behind head to the register, claiming (and creating) it first when it was
// missing. Returns false, having said why on standard error, when the register is as it was.
bool save_for_command(command_register& held, const node& head);

// A save of the claimed register whose records come one at a time (save_record), for a command
// that never holds them all: begun, then finished or abandoned (abandon_save). Each returns
// false, having said why on standard error, when the register is as it was; finishing reports
// a write that failed on the way.
bool begin_save_for_command(const command_register& held, record_save& saving);
bool finish_save_for_command(const command_register& held, record_save& saving);

// Frees every record (those behind head and any made and never linked) and gives up the lock.
void close_for_command(node& head);
