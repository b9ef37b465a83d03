// CSV as RFC 4180 has it: fields separated by commas, rows ended by CR LF, a field holding a
// comma, a quote, a CR or an LF enclosed in quotes with its quotes doubled. And the guard that
// keeps a spreadsheet from running a value as a formula.
#pragma once

#include "exchange/text_encoding.h"
#include "text/byte_search.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// ----- Plain text -----------------------------------------------------------------------------

// Marks (as marks_below does) the bytes of word that are not plain: a plain byte is printable
// ASCII (0x21 to 0x7E) other than the comma and the quote. A field of plain bytes is written
// and read as it is, needs no quotes, and is the same in UTF-8 and GBK: most fields of a
// register are, and the first byte that is not plain, found eight bytes at a time, is where one
// ends (a terminator, a comma, a line end). Every kind of mark is right at its lowest, so the
// lowest of all is the first byte that is not plain.
constexpr byte_word marks_not_plain(byte_word word)
{
    return marks_below(word, 0x21) | marks_high(word) | marks_equal(word, 0x7F) | marks_equal(word, ',') |
           marks_equal(word, '"');
}

// ----- Writing --------------------------------------------------------------------------------

// The most bytes one field of value_bytes takes once written: a guard's apostrophe, every byte
// a doubled quote, and the enclosing quotes.
constexpr std::size_t csv_field_room(std::size_t value_bytes)
{
    return 2 * (value_bytes + 1) + 2;
}

// Writes value at at as one field of a record (with the formula guard, quoted when it must be)
// and returns the end of what was written, at most csv_field_room(value.size()) bytes.
char* write_csv_value(char* at, std::string_view value);

// Appends value to out as one CSV field, quoted when it must be. The bytes are copied as they
// are, so the value is in the encoding of the file.
void append_csv_field(std::string& out, std::string_view value);

constexpr std::string_view csv_field_separator = ",";
constexpr std::string_view csv_row_end = "\r\n";

// ----- The formula guard ----------------------------------------------------------------------

// The apostrophe the guard puts before a value.
constexpr char formula_guard = '\'';

// An optional minus, then digits with at most one point, and at least one digit.
bool is_plain_number(std::string_view value);

// True when a spreadsheet could take value as a formula (it starts with =, +, -, @, a tab or a
// CR) or when it starts with the guard's own apostrophe; "-" alone and a plain number ("-5",
// "-0.5", "-.5", "12") are not. Inline: it is asked of every value of an export and an import,
// and most start with none of these.
inline bool needs_formula_guard(std::string_view value)
{
    if (value.empty())
        return false;
    switch (value[0]) {
    case '=':
    case '+':
    case '@':
    case '\t':
    case '\r':
    case formula_guard:
        return true;
    case '-':
        return value.size() > 1 && !is_plain_number(value);
    default:
        return false;
    }
}

// Appends value to out as one CSV field of a record, with one leading apostrophe when it needs
// the guard.
void append_csv_value(std::string& out, std::string_view value);

// Appends a row of titles: each of the count titles as append_csv_field writes it, separated,
// then the row's end.
void append_csv_title_row(std::string& out, const char* const* titles, int count);

// Appends a record's row: each of the count cells as append_csv_value writes it, separated,
// then the row's end.
void append_csv_value_row(std::string& out, const std::string* cells, int count);

// The value that append_csv_value was given: the leading apostrophe removed exactly when the rest
// needs the guard. Any other value is returned as it is. Inline: it is asked of every value of
// an import, and few start with the apostrophe.
inline std::string_view remove_formula_guard(std::string_view value)
{
    if (!value.empty() && value[0] == formula_guard && needs_formula_guard(value.substr(1)))
        value.remove_prefix(1);
    return value;
}

// ----- Reading --------------------------------------------------------------------------------

// One field of a row: its text (quotes removed, doubled quotes made single) and the physical
// line it starts on. Its column is counted only when asked for (csv_column), since only a fault
// needs it: from a point on its line whose column is known, over bytes that reading left as they
// were, up to the field's start (where its text starts, or its opening quote was).
struct csv_field {
    std::string_view text;
    bool plain;  // unquoted, and every byte printable ASCII (0x21 to 0x7E): text as both encodings have it
    std::size_t line;
    const char* counted_from;
    std::size_t counted_column;
    text_encoding encoding;
};

// The column where the field starts, in characters from 1.
std::size_t csv_column(const csv_field& field);

// A position in a CSV buffer that rows are read from. Quoted fields are unescaped in place, so
// the buffer is changed as it is read and the fields' texts point into it.
struct csv_reader {
    char* at;
    char* end;
    text_encoding encoding;  // how characters are counted for columns
    char separator;          // a comma, or a tab in a spreadsheet's "Unicode text"
    std::size_t line;
    // The column of the byte at column_at, on the line being read; the bytes from there to at
    // are as the file has them.
    const char* column_at;
    std::size_t column;
};

// A reader at the start of buffer's bytes from offset on (offset skips a byte order mark,
// which is not counted as a column), whose fields are separated by separator.
csv_reader start_csv(std::string& buffer, std::size_t offset, text_encoding encoding, char separator = ',');

// The separator of the CSV text from offset on: a tab when its first line holds a tab and no
// comma, as the tab-separated text a spreadsheet saves as "Unicode text"; else a comma.
char csv_separator(std::string_view buffer, std::size_t offset);

enum class csv_read {
    row,                 // fields holds the next row; an empty line gives no fields at all
    end,                 // no rows are left
    unterminated_quote,  // the last of fields opens a quote that the buffer never closes
};

// Reads the next row into fields (cleared first). Fields are separated by the reader's
// separator; the comma stands for it below. A row ends at CR LF, at LF or at the end of
// the buffer. A CR that no LF follows is text. Text after a closing quote, up to the next
// separator, is kept as part of the field, as other CSV readers do.
csv_read read_csv_row(csv_reader& reader, std::vector<csv_field>& fields);
