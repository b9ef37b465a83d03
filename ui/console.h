// The console: the two ways of writing, and the two readers (tokens and integers) that every
// prompt shares. Text crosses this layer as GBK bytes; on a UTF-8 terminal it is converted here,
// on its way out and on its way in, so the rest of the program speaks GBK only.
#pragma once

#include "records/node.h"

#include <cstddef>
#include <string>
#include <string_view>

// Chooses the console's encoding from the locale and prepares the streams. Called once per run.
void open_console();

// Sends what is still buffered to standard output.
void flush_console();

// True on a UTF-8 terminal, where the output is converted from GBK.
bool utf8_console();

// True when each line of the record table must end in a line end of its own, because the
// console does not wrap the 80-column table into lines by itself.
bool table_lines_end();

// Writes GBK bytes exactly, with nothing added.
void write(std::string_view bytes);

// Room for up to size bytes (at most 64 KiB) at the end of what is written, for text that goes
// out exactly as it is (never on a UTF-8 console): fill it from the pointer returned, then hand
// keep_output the end of what was filled. Lets a row be made where it is written.
char* output_room(std::size_t size);
void keep_output(const char* end);

// Writes GBK bytes and one line end.
void write_line(std::string_view bytes);

enum class token_read { ok, too_long, unstorable, ended };

// Reads the next token: skips white space, then takes every byte up to the next white space,
// consuming the whole token whatever happens. ok: token holds at most capacity - 1 GBK bytes.
// too_long: it would not fit. unstorable: typed UTF-8 that is invalid or has no GBK form.
// ended: no token before the end of input. token is unspecified unless ok.
token_read read_token(std::string& token, std::size_t capacity);

enum class integer_read { number, not_a_number, ended };

// Reads an optionally signed decimal integer after white space. Stops at the first byte that
// cannot continue it, which stays in the input ("2x" gives 2 and leaves "x"). not_a_number: no
// digit followed; the whole token was consumed. A number beyond 32 bits has all its digits
// consumed and gives a value outside the 32-bit range, so it matches no valid answer.
integer_read read_integer(long long& value);

// True once a read has found no more input (its end, or a hangup): the run is over.
bool input_exhausted();

// Writes prompt and reads a token of at most capacity - 1 bytes into token, asking again with the
// same prompt after an answer that cannot be stored. Returns false at the end of input.
bool ask_token(std::string_view prompt, std::string& token, std::size_t capacity);

// Writes prompt and reads a token into field f of record, as ask_token does.
bool ask_field(std::string_view prompt, node& record, field f);
