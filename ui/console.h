// The console as the dialogue uses it: the two ways of writing, and the two readers (tokens and
// integers) that every prompt shares. Text comes into this layer as GBK bytes; it is written in
// the console's own bytes, converted here (console_output.h) for a console that speaks UTF-8.
#pragma once

#include "records/node.h"
#include "text/gbk_characters.h"

#include <cstddef>
#include <string>
#include <string_view>

// Prepares the console for a run. Called once per run, before anything is written or read.
void open_console();

// Sends what is still buffered and tells the system layer that the run is over.
void close_console();

// Sends what is still buffered to standard output.
void flush_console();

// True when the record table is laid out by display columns, because the console converts the
// GBK text and a character's width is not its length in bytes.
bool table_by_display_width();

// True when each line of the record table must end in a line end of its own, because the
// console does not wrap the 80-column table into lines by itself.
bool table_lines_end();

// True when stored values are written exactly as stored: in GBK to a file or a pipe, where no
// terminal acts on a control character and no conversion is asked to show a damaged byte.
bool values_written_as_stored();

// A stored value (GBK bytes) as this console may be shown it, and the columns it takes there.
// Where values are not written as stored, a control character never reaches the console: on a
// converting console it and every byte that starts no character are shown as U+FFFD, on a GBK
// terminal as "?". The value itself when nothing is replaced, else its copy in kept.
shown_text showable(std::string_view stored, std::string& kept);

// Writes GBK bytes exactly, with nothing added.
void write_text(std::string_view bytes);

// True when the console's own bytes are UTF-8, so that text may be composed in them rather than
// in GBK converted on its way out (the record table of a large listing is).
bool console_shows_utf8_text();

// GBK text in the console's own bytes: UTF-8 where console_shows_utf8_text, GBK elsewhere.
std::string shown_bytes(std::string_view gbk_text);

// Writes bytes already in the console's own bytes (UTF-8 where console_shows_utf8_text, GBK
// elsewhere) exactly, with nothing added.
void write_shown_text(std::string_view bytes);

// Writes GBK bytes and one line end.
void write_line(std::string_view bytes);

enum class token_read { ok, too_long, unstorable, ended };

// Reads the next token: skips white space, then takes every byte up to the next white space,
// consuming the whole token whatever happens. ok: token holds at most capacity - 1 GBK bytes.
// too_long: it would not fit. unstorable: it holds a typed character that GBK lacks, bytes that
// are no character, or a control character. ended: no token before the end of input. Only an
// ok token holds what was typed.
token_read read_token(std::string& token, std::size_t capacity);

enum class integer_read { number, not_a_number, ended };

// Reads an optionally signed decimal integer after white space. Stops at the first byte that
// cannot continue it, which stays in the input ("2x" gives 2 and leaves "x"). not_a_number: no
// digit followed; the whole token was consumed. A number beyond 32 bits has all its digits
// consumed and gives a value outside the 32-bit range, so it matches no valid answer.
integer_read read_integer(long long& value);

// True once a read has wanted more input and found none (its end, or a signal that ends the
// run): the dialogue is over.
bool input_exhausted();

// Writes prompt and reads a token of at most capacity - 1 bytes into token, asking again with the
// same prompt after an answer that cannot be stored. Returns false at the end of input.
bool ask_token(std::string_view prompt, std::string& token, std::size_t capacity);

// Writes prompt and reads a token into field f of record, as ask_token does.
bool ask_field(std::string_view prompt, node& record, field f);
