// Writing and reading CSV, and the formula guard.
#include "exchange/csv.h"

#include <cstring>

// ----- Writing --------------------------------------------------------------------------------

namespace {

// True when text holds a comma, quote, CR or LF, so that its field must be quoted.
bool must_quote(std::string_view text)
{
    for (char c : text)
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    return false;
}

// Appends prefix and value as one field, quoted when either must be.
void append_field(std::string& out, std::string_view prefix, std::string_view value)
{
    if (!must_quote(prefix) && !must_quote(value)) {
        out += prefix;
        out += value;
        return;
    }
    out += '"';
    for (std::string_view part : {prefix, value})
        for (char c : part) {
            if (c == '"')
                out += '"';
            out += c;
        }
    out += '"';
}

} // namespace

void append_csv_field(std::string& out, std::string_view value)
{
    append_field(out, {}, value);
}

// ----- The formula guard ----------------------------------------------------------------------

namespace {

constexpr char guard = '\'';

// An optional minus, then digits with at most one point, and at least one digit.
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

} // namespace

bool needs_formula_guard(std::string_view value)
{
    if (value.empty())
        return false;
    switch (value[0]) {
    case '=': case '+': case '@': case '\t': case '\r': case guard:
        return true;
    case '-':
        return value != "-" && !is_plain_number(value);
    default:
        return false;
    }
}

void append_csv_value(std::string& out, std::string_view value)
{
    append_field(out, needs_formula_guard(value) ? std::string_view(&guard, 1) : std::string_view(), value);
}

std::string_view remove_formula_guard(std::string_view value)
{
    if (!value.empty() && value[0] == guard && needs_formula_guard(value.substr(1)))
        value.remove_prefix(1);
    return value;
}

// ----- Reading --------------------------------------------------------------------------------

namespace {

// Moves the reader's line and column over the bytes from to to, which it has not yet counted.
void count_position(csv_reader& reader, const char* from, const char* to)
{
    while (from < to) {
        if (*from == '\n') {
            ++reader.line;
            reader.column = 1;
            ++from;
            continue;
        }
        if (static_cast<unsigned char>(*from) < 0x80) {  // most text is ASCII: one byte, one column
            ++from;
            ++reader.column;
            continue;
        }
        std::string_view rest(from, static_cast<std::size_t>(to - from));
        from += character_length(rest, reader.encoding);
        ++reader.column;
    }
}

// The end of unquoted text from from on: the next comma, the next line end (its CR included),
// or the end of the buffer.
char* text_end(char* from, char* end)
{
    char* at = from;
    while (at < end && *at != ',' && *at != '\n')
        ++at;
    if (at < end && *at == '\n' && at > from && at[-1] == '\r')
        --at;
    return at;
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
    char* after = text_end(from, reader.end);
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
    return true;
}

} // namespace

csv_reader start_csv(std::string& buffer, std::size_t offset, text_encoding encoding)
{
    char* data = buffer.data();
    return {data + offset, data + buffer.size(), encoding, 1, 1};
}

csv_read read_csv_row(csv_reader& reader, std::vector<csv_field>& fields)
{
    fields.clear();
    if (reader.at >= reader.end)
        return csv_read::end;
    if (skip_line_end(reader))
        return csv_read::row;  // an empty line
    for (;;) {
        csv_field f{{}, reader.line, reader.column};
        if (*reader.at == '"') {
            bool closed = read_quoted(reader, f.text);
            fields.push_back(f);
            if (!closed)
                return csv_read::unterminated_quote;
        } else {
            char* after = text_end(reader.at, reader.end);
            f.text = std::string_view(reader.at, static_cast<std::size_t>(after - reader.at));
            count_position(reader, reader.at, after);
            reader.at = after;
            fields.push_back(f);
        }
        if (reader.at < reader.end && *reader.at == ',') {
            count_position(reader, reader.at, reader.at + 1);
            ++reader.at;
            if (reader.at == reader.end) {
                fields.push_back({{}, reader.line, reader.column});  // a last, empty field
                return csv_read::row;
            }
            continue;
        }
        skip_line_end(reader);
        return csv_read::row;
    }
}
