// What the commands of the command line tell the user: Chinese sentences, composed as UTF-8 and
// written as they are to a console that speaks UTF-8, in GBK to one that does not.
#pragma once

#include "exchange/export.h"
#include "exchange/history.h"
#include "records/opening_report.h"
#include "records/reason.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Makes the console streams ready for a command's messages.
void open_command_output();

// Writes "labequip: " and the sentence as a line on standard error.
void report_problem(std::string_view utf8);

// Writes what the database's server or libpq warns of (their own words, UTF-8) as report_problem
// writes a sentence, naming it the database's warning: a notice_teller for the store.
void report_server_warning(const std::string& utf8);

// The bytes report_problem writes for the sentence, for a notice that is written where nothing
// may be composed (a signal's handler).
std::string problem_line(std::string_view utf8);

// Writes "labequip: " and the sentence as a line on standard output.
void report_result(std::string_view utf8);

// Writes the text as it is on standard output, or on standard error.
void write_output_text(std::string_view utf8);
void write_error_text(std::string_view utf8);

// What a command writes goes out in pieces of about this size: few writes, and a register of a
// million devices never held as text all at once.
constexpr std::size_t output_piece_size = 1 << 20;

// Writes the bytes as they are on standard output. Returns false with problem, the message for
// report_problem, when they could not be written.
bool send_to_standard_output(std::string_view bytes, std::string& problem);

// Sends the piece to standard output and empties it: a table as console text, converted as the
// console needs, CSV and JSON as the bytes they are. Returns false with problem, the message for
// report_problem, when it could not be written.
bool send_in_format(history_format format, std::string& piece, std::string& problem);

// Says each field that was not valid GBK on standard error. Returns the exit status of a command
// whose output was otherwise written whole: 0, or 1 when there was such a field.
int status_after_faults(const std::vector<export_fault>& faults);

// The reason a call failed, as a message shows it after what failed: between brackets, the
// system layer's own reasons said in Chinese.
std::string reason_in_message(const std::string& reason);

// The same of a store's reason.
std::string reason_in_message(const failure& reason);

// Record positions (1 is the first) for a message: "3、7、12", the first ten of more and their count.
std::string positions_in_message(const std::vector<std::uint64_t>& positions);

// A name the user gave (a path, an option, a value) quoted for a message: between “ and ”, its
// control characters and stray bytes escaped. The name is read as UTF-8 when it is valid UTF-8,
// as GBK otherwise.
std::string quoted_name(std::string_view name);

// What a damaged part of the register's journal is and what became of it, as messages say it.
std::string damage_words(const journal_damage& damage);
