// What opening the register found, worded once: for each outcome and each thing a start found,
// the dialogue's notice and a command's message side by side, and the decision which to say made
// in one place.
#pragma once

#include "records/opening_report.h"
#include "records/reason.h"
#include "system/platform.h"

#include <string>

// Why the register in the data file could not be opened (outcome, for reason), as the dialogue
// says it: its line for write_line, GBK.
std::string not_opened_notice(register_open outcome, const failure& reason);

// The same as a command's message for report_problem: the register at path named in it.
std::string not_opened_message(register_open outcome, const std::string& path, const failure& reason);

// The same for the register in the database named by label (database_label), as a command's
// message and the database dialogue say it; conninfo, the connection string given (checked: it
// holds no password), is shown where the message tells a command to run on it.
std::string database_not_opened_message(register_open outcome, const std::string& label, const std::string& conninfo,
                                        const failure& reason);

// Writes the dialogue's notices of what the start that opened the register found (a commit
// completed or left, records rewritten, a damaged journal, another journal), one line each.
void write_recovery_notices(const recovery_report& recovery);

// Says the same on standard error for a command on the register at path. A command that writes
// nothing (changes unset) completes no commit cut short on the disk: it reads the register as the
// next start that writes will leave it, and says so.
void report_recovery(const std::string& path, const recovery_report& recovery, bool changes);
