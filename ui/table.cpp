// The record table's pieces, for the console they are shown on.
//
// The table is defined for an 80-column GBK console that wraps at its right edge: each line is
// exactly 80 bytes and 80 columns, written without a line end, and the wrap starts the next one.
// There the pieces go out byte for byte as built below. Elsewhere each line ends in a line end
// of its own; and on a converting console, where a character's width is not its length in bytes
// (a box-drawing character takes one column, not two), every width is counted in display
// columns, so each column keeps its width on the screen.
#include "ui/table.h"

#include "system/encoding.h"
#include "system/platform.h"
#include "ui/console.h"
#include "ui/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int width_of_table()
{
    int width = field_count + 1;  // the bars, two columns each on the GBK console
    width *= 2;
    for (const table_column& c : table_columns)
        width += c.width;
    return width;
}
static_assert(width_of_table() == 80, "the table fills an 80-column console exactly");

// How a border is drawn: its left corner, the junction below or above each inner bar, and its
// right corner.
struct border_style {
    const char* left;
    const char* junction;
    const char* right;
};

const border_style top_style = {"┌", "┬", "┐"};
const border_style separator_style = {"├", "┼", "┤"};
const border_style bottom_style = {"└", "┴", "┘"};
const char* const bar = "│";
const char* const stroke = "─";

// The width GBK text takes on this console: its bytes on the GBK console, its display columns
// on a converting one.
int shown_width(std::string_view text)
{
    return table_by_display_width() ? display_width(text) : static_cast<int>(text.size());
}

std::string border(const border_style& style)
{
    int stroke_width = shown_width(gbk(stroke));
    std::string line(gbk(style.left));
    for (int i = 0; i < field_count; ++i) {
        if (i > 0)
            line += gbk(style.junction);
        for (int w = 0; w < table_columns[i].width; w += stroke_width)
            line += gbk(stroke);
    }
    return line + std::string(gbk(style.right));
}

std::string heading_line(int line_number)
{
    std::string line(gbk(bar));
    for (const table_column& c : table_columns) {
        std::string_view text = gbk(c.heading[line_number]);
        int blanks = c.width - shown_width(text);
        int before = blanks / 2;
        line += std::string(static_cast<std::size_t>(before), ' ');
        line += text;
        line += std::string(static_cast<std::size_t>(blanks - before), ' ');
        line += gbk(bar);
    }
    return line;
}

struct table_pieces {
    std::string header;     // top border, both header lines, separator
    std::string separator;
    std::string bottom;
    std::string closing_bottom;
    std::string bar;
    std::string line_end;   // after each row: a line end where the console does not wrap the table
};

table_pieces made_pieces()
{
    std::string end = table_lines_end() ? "\n" : "";
    table_pieces made;
    made.separator = border(separator_style) + end;
    made.header = border(top_style) + end + heading_line(0) + end + heading_line(1) + end + made.separator;
    made.bottom = border(bottom_style) + end;
    made.closing_bottom = border(bottom_style) + "\n\n\n\n";
    made.bar = gbk(bar);
    made.line_end = end;
    return made;
}

// The pieces as this console shows them, made again only when the console is another one.
const table_pieces& pieces()
{
    static table_pieces made;
    static int made_for = -1;
    int console = (table_by_display_width() ? 2 : 0) + (table_lines_end() ? 1 : 0);
    if (made_for != console) {
        made = made_pieces();
        made_for = console;
    }
    return made;
}

// The value as a converting console may be given it: every byte that starts no GBK character
// becomes the mark that is shown as U+FFFD, so that a damaged value cannot take the bar after
// it for the rest of a character.
std::string_view whole_characters(std::string_view value, std::string& kept)
{
    kept.clear();
    while (!value.empty()) {
        std::size_t length = gbk_character_length(value);
        if (length == 0)
            kept += unstorable_mark;
        else
            kept.append(value.data(), length);
        value.remove_prefix(length == 0 ? 1 : length);
    }
    return kept;
}

// The most bytes a row takes: every bar and a line end, each column's blanks, and every field's
// whole slot.
constexpr std::size_t longest_row()
{
    std::size_t size = 2 * (field_count + 1) + 1 + record_size;
    for (const table_column& c : table_columns)
        size += static_cast<std::size_t>(c.width);
    return size;
}

// Puts text at at and returns the end of what was put. A byte loop: the texts of a row are a few
// bytes each, shorter than a call to memcpy is worth.
char* put(char* at, std::string_view text)
{
    for (char byte : text)
        *at++ = byte;
    return at;
}

// Copies size bytes from from to at, eight at a time: it may copy up to seven bytes more, which
// both sides must have room for. Each copy of eight is one move, where a call to memcpy for a
// few bytes costs more than the bytes.
void copy_in_words(char* at, const char* from, std::size_t size)
{
    for (std::size_t done = 0; done < size; done += 8)
        std::memcpy(at + done, from + done, 8);
}

// The length of the text in a slot of capacity bytes at text: up to its first zero byte, found
// eight bytes at a time, or the whole slot. Reads up to seven bytes past the slot, which a
// record always has (its link follows the last field).
std::size_t text_length(const char* text, std::size_t capacity)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte of a word is its lowest");
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    for (std::size_t at = 0; at < capacity; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + at, 8);
        // The lowest high bit set marks the first zero byte; higher ones may be false.
        std::uint64_t zeros = (word - ones) & ~word & highs;
        if (zeros != 0)
            return std::min(capacity, at + static_cast<std::size_t>(__builtin_ctzll(zeros)) / 8);
    }
    return capacity;
}
static_assert(sizeof(node) >= record_size + 7, "a slot can be read a word past its end");

// The row on the GBK console, where a value's width is its length in bytes. A full listing of a
// large register is a million rows, so each cell is made a word at a time: its text's length
// found, its bar and as many blanks as any column needs copied at once, then its whole slot, of
// which only the text is kept. With byte loops a million rows took 160 ms of CPU, against
// 600 ms for printf: not the five times faster that a listing must be.
char* compose_row_by_bytes(const node& record, char* at, std::string_view bar_bytes)
{
    // A cell's start: the bar, then blanks for the widest column.
    char cell_start[16];
    static_assert(sizeof cell_start >= 2 + 10, "a bar and the blanks of the widest column");
    std::memset(cell_start, ' ', sizeof cell_start);
    bar_bytes.copy(cell_start, 2);
    const char* bytes = reinterpret_cast<const char*>(&record);
    for (const table_column& c : table_columns) {
        field_place place = place_of(c.shown);
        const char* text = bytes + place.offset;
        std::size_t length = text_length(text, place.capacity);
        copy_in_words(at, cell_start, sizeof cell_start);
        at += bar_bytes.size();
        if (length < static_cast<std::size_t>(c.width))
            at += static_cast<std::size_t>(c.width) - length;
        copy_in_words(at, text, place.capacity);
        at += length;
    }
    return put(at, bar_bytes);
}

// The row on a converting console, where a value's width is its display columns.
char* compose_row_by_display_width(const node& record, char* at, std::string_view bar_bytes)
{
    static std::string shown;
    for (const table_column& c : table_columns) {
        std::string_view value = whole_characters(field_text(record, c.shown), shown);
        at = put(at, bar_bytes);
        for (int blank = display_width(value); blank < c.width; ++blank)
            *at++ = ' ';
        at = put(at, value);
    }
    return put(at, bar_bytes);
}

// The record's row, its values right-aligned in their columns, into row (longest_row bytes).
std::string_view compose_row(const node& record, char* row)
{
    const table_pieces& p = pieces();
    char* at = table_by_display_width() ? compose_row_by_display_width(record, row, p.bar)
                                        : compose_row_by_bytes(record, row, p.bar);
    at = put(at, p.line_end);
    return std::string_view(row, static_cast<std::size_t>(at - row));
}

} // namespace

void write_header()
{
    write_text(pieces().header);
}

void write_row(const node& record)
{
    char row[longest_row()];
    write_text(compose_row(record, row));
}

void write_separator()
{
    write_text(pieces().separator);
}

void write_listed(const node& record)
{
    write_row(record);
    write_separator();
}

void write_bottom()
{
    write_text(pieces().bottom);
}

void write_closing_bottom()
{
    write_line(pieces().closing_bottom);
}

void write_single_record(const node& record)
{
    write_header();
    write_row(record);
    write_bottom();
}

std::string header_bytes()
{
    return border(top_style) + heading_line(0) + heading_line(1) + border(separator_style);
}

std::string separator_bytes()
{
    return border(separator_style);
}

std::string closing_bottom_bytes()
{
    return border(bottom_style) + "\n\n\n\n\n";
}
