// Writing and reading CSV, and the formula guard.
#include "exchange/csv.h"

#include <cstring>

// ----- The formula guard ----------------------------------------------------------------------

bool is_plain_number(std::string_view value)
{
    if (!value.empty() && value[0] == '-')
        value.remove_prefix(1);
    bool digit = false, point = false;
    for (char c : value) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

// ----- Writing --------------------------------------------------------------------------------

namespace {

// True for a comma, quote, CR or LF, which make the field that holds one quoted.
// Without branches, so that the copy of a field that needs no quotes never guesses wrong.
bool must_quote(char c)
{
    return (c == ',') | (c == '"') | (c == '\r') | (c == '\n');
}

// Writes value at at as one field, after the guard's apostrophe when guarded (which never needs
// quotes itself), quoted when the value must be. Returns the end. The bytes are copied while they
// are looked at: most fields need no quotes and are done in one pass.
char* write_field(char* at, bool guarded, std::string_view value)
{
    char* start = at;
    if (guarded)
        *at++ = formula_guard;
    bool quoted = false;
    for (char c : value) {
        quoted |= must_quote(c);
        *at++ = c;
    }
    if (!quoted)
        return at;
    at = start;
    *at++ = '"';
    if (guarded)
        *at++ = formula_guard;
    for (char c : value) {
        if (c == '"')
            *at++ = '"';
        *at++ = c;
    }
    *at++ = '"';
    return at;
}

// Appends value to out as one field, through write_field.
void append_field(std::string& out, bool guarded, std::string_view value)
{
    std::size_t start = out.size();
    out.resize(start + csv_field_room(value.size()));
    char* end = write_field(&out[start], guarded, value);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace

void append_csv_field(std::string& out, std::string_view value)
{
    append_field(out, false, value);
}

void append_csv_value(std::string& out, std::string_view value)
{
    append_field(out, needs_formula_guard(value), value);
}

void append_csv_title_row(std::string& out, const char* const* titles, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += csv_field_separator;
        append_csv_field(out, titles[i]);
    }
    out += csv_row_end;
}

void append_csv_value_row(std::string& out, const std::string* cells, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += csv_field_separator;
        append_csv_value(out, cells[i]);
    }
    out += csv_row_end;
}

char* write_csv_value(char* at, std::string_view value)
{
    return write_field(at, needs_formula_guard(value), value);
}

// ----- Reading --------------------------------------------------------------------------------

namespace {

// The number of characters from from to to, on one line.
std::size_t characters_between(const char* from, const char* to, text_encoding encoding)
{
    std::size_t characters = 0;
    while (from < to) {
        if (static_cast<unsigned char>(*from) < 0x80)  // most text is ASCII: one byte, one column
            ++from;
        else
            from += character_length(std::string_view(from, static_cast<std::size_t>(to - from)), encoding);
        ++characters;
    }
    return characters;
}

// Moves the reader's line and column over the bytes from to to (from its column_at on), which
// it has not yet counted.
void count_position(csv_reader& reader, const char* from, const char* to)
{
    while (from < to) {
        const char* line_end = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(to - from)));
        if (line_end == nullptr) {
            reader.column += characters_between(from, to, reader.encoding);
            break;
        }
        ++reader.line;
        reader.column = 1;
        from = line_end + 1;
    }
    reader.column_at = to;
}

// The word of eight bytes at at, before end: where fewer are left, those with zero bytes after
// them, which are not plain.
byte_word word_before(const char* at, const char* end)
{
    auto left = static_cast<std::size_t>(end - at);
    return left >= sizeof(byte_word) ? load_word(at) : load_part_word(at, left);
}

// The end of unquoted text from from on: the next separator, the next line end (its CR
// included), or the end of the buffer. A byte loop: it only goes on from where a field stopped
// being plain, and a search a word at a time left the import's CPU as it was.
char* text_end(char* from, char* end, char separator)
{
    char* at = from;
    while (at < end && *at != separator && *at != '\n')
        ++at;
    if (at < end && *at == '\n' && at > from && at[-1] == '\r')
        --at;
    return at;
}

// As text_end, and plain set to whether every byte of the text is plain (marks_not_plain). Most
// fields are: their end is the first byte that is not plain, found eight bytes at a time in one
// pass that also tells them plain. Both separators are bytes that are not plain.
char* plain_text_end(char* from, char* end, char separator, bool& plain)
{
    char* at = from;
    while (at < end) {
        byte_word others = marks_not_plain(word_before(at, end));
        if (others != 0) {
            at += first_marked(others);  // at most to end: the bytes past it are not plain
            break;
        }
        at += sizeof(byte_word);
    }
    plain = at == end || *at == separator || *at == '\n' || (*at == '\r' && at + 1 < end && at[1] == '\n');
    return plain ? at : text_end(at, end, separator);
}

// Copies the bytes from..to down to write (write <= from), counting them first.
char* take(csv_reader& reader, char* write, char* from, char* to)
{
    count_position(reader, from, to);
    std::memmove(write, from, static_cast<std::size_t>(to - from));
    return write + (to - from);
}

// Reads a field that starts with a quote at reader.at. Returns false when no closing quote
// follows; text is then the rest of the buffer, unescaped.
bool read_quoted(csv_reader& reader, std::string_view& text)
{
    char* start = reader.at;
    char* write = start;
    char* from = start + 1;
    count_position(reader, start, from);
    for (;;) {
        char* quote = static_cast<char*>(std::memchr(from, '"', static_cast<std::size_t>(reader.end - from)));
        if (quote == nullptr) {
            write = take(reader, write, from, reader.end);
            text = std::string_view(start, static_cast<std::size_t>(write - start));
            reader.at = reader.end;
            return false;
        }
        write = take(reader, write, from, quote + 1) - 1;  // the quote is counted, not kept
        from = quote + 1;
        if (from < reader.end && *from == '"') {
            *write++ = '"';
            count_position(reader, from, from + 1);
            ++from;
            continue;
        }
        break;
    }
    char* after = text_end(from, reader.end, reader.separator);
    write = take(reader, write, from, after);
    text = std::string_view(start, static_cast<std::size_t>(write - start));
    reader.at = after;
    return true;
}

// Consumes the line end at reader.at, if there is one. Returns whether there was.
bool skip_line_end(csv_reader& reader)
{
    char* at = reader.at;
    if (at < reader.end && *at == '\r' && at + 1 < reader.end && at[1] == '\n')
        ++at;
    if (at >= reader.end || *at != '\n')
        return false;
    reader.at = at + 1;
    ++reader.line;
    reader.column = 1;
    reader.column_at = reader.at;
    return true;
}

// Appends a field of text that starts where the reader is. Member by member, in its place: a
// field composed aside and copied in would be read back in wider pieces than it was stored in,
// which holds the copy up until the stores are done.
csv_field& add_field(std::vector<csv_field>& fields, const csv_reader& reader, std::string_view text, bool plain)
{
    csv_field& f = fields.emplace_back();
    f.text = text;
    f.plain = plain;
    f.line = reader.line;
    f.counted_from = reader.column_at;
    f.counted_column = reader.column;
    f.encoding = reader.encoding;
    return f;
}

}  // namespace

csv_reader start_csv(std::string& buffer, std::size_t offset, text_encoding encoding, char separator)
{
    char* data = buffer.data();
    return {data + offset, data + buffer.size(), encoding, separator, 1, data + offset, 1};
}

char csv_separator(std::string_view buffer, std::size_t offset)
{
    std::string_view first_line = buffer.substr(offset, buffer.find('\n', offset) - offset);
    bool tab = first_line.find('\t') != std::string_view::npos;
    return tab && first_line.find(',') == std::string_view::npos ? '\t' : ',';
}

std::size_t csv_column(const csv_field& field)
{
    return field.counted_column + characters_between(field.counted_from, field.text.data(), field.encoding);
}

csv_read read_csv_row(csv_reader& reader, std::vector<csv_field>& fields)
{
    fields.clear();
    if (reader.at >= reader.end)
        return csv_read::end;
    if (skip_line_end(reader))
        return csv_read::row;  // an empty line
    for (;;) {
        if (*reader.at == '"') {
            // Unescaping rewrites the field's bytes: the column is counted up to its start now,
            // and on from its end.
            count_position(reader, reader.column_at, reader.at);
            csv_field& f = add_field(fields, reader, std::string_view(reader.at, 0), false);
            bool closed = read_quoted(reader, f.text);  // counts on to its end
            if (!closed)
                return csv_read::unterminated_quote;
        } else {
            bool plain;
            char* after = plain_text_end(reader.at, reader.end, reader.separator, plain);
            add_field(fields, reader, std::string_view(reader.at, static_cast<std::size_t>(after - reader.at)), plain);
            reader.at = after;
        }
        if (reader.at < reader.end && *reader.at == reader.separator) {
            ++reader.at;
            if (reader.at == reader.end) {
                add_field(fields, reader, std::string_view(reader.at, 0), true);  // a last, empty field
                return csv_read::row;
            }
            continue;
        }
        skip_line_end(reader);
        return csv_read::row;
    }
}
