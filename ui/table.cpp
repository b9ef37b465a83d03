// The record table's pieces, for the console they are shown on.
//
// The table is defined for an 80-column GBK console that wraps at its right edge: each line is
// exactly 80 bytes and 80 columns, written without a line end, and the wrap starts the next one.
// There the pieces go out byte for byte as built below. Elsewhere each line ends in a line end
// of its own; and on a converting console, where a character's width is not its length in bytes
// (a box-drawing character takes one column, not two), every width is counted in display
// columns, so each column keeps its width on the screen. Where the table ends its lines itself,
// a column widens to the widest value the table shows, so that no value pushes its row.
#include "ui/table.h"

#include "text/gbk_characters.h"
#include "text/byte_search.h"
#include "ui/console.h"
#include "ui/text.h"
#include "ui/ui_state.h"

#include <algorithm>
#include <iterator>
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

int stroke_width()
{
    return shown_width(gbk(stroke));
}

std::string border(const border_style& style, const table_layout& layout)
{
    std::string line(gbk(style.left));
    for (int i = 0; i < field_count; ++i) {
        if (i > 0)
            line += gbk(style.junction);
        for (int w = 0; w < layout.width[i]; w += stroke_width())
            line += gbk(stroke);
    }
    return line + std::string(gbk(style.right));
}

// The number of bytes the first count characters of the UTF-8 text take (all of it when it has
// fewer).
std::size_t utf8_prefix_bytes(std::string_view text, int count)
{
    std::size_t at = 0;
    for (int seen = 0; at < text.size(); ++at) {
        bool starts_character = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
        if (starts_character && seen++ == count)
            break;
    }
    return at;
}

std::string heading_line(int line_number, const table_layout& layout)
{
    std::string line(gbk(bar));
    for (int i = 0; i < field_count; ++i) {
        std::string_view text = gbk(std::string(heading_part(table_columns[i], line_number)).c_str());
        int blanks = layout.width[i] - shown_width(text);
        int before = blanks / 2;
        line += std::string(static_cast<std::size_t>(before), ' ');
        line += text;
        line += std::string(static_cast<std::size_t>(blanks - before), ' ');
        line += gbk(bar);
    }
    return line;
}

table_pieces made_pieces(const table_layout& layout)
{
    std::string end = table_lines_end() ? "\n" : "";
    table_pieces made;
    made.utf8 = console_shows_utf8_text();
    std::string separator = border(separator_style, layout) + end;
    made.separator = shown_bytes(separator);
    made.header = shown_bytes(border(top_style, layout) + end + heading_line(0, layout) + end +
                              heading_line(1, layout) + end + separator);
    made.bottom = shown_bytes(border(bottom_style, layout) + end);
    made.closing_bottom = shown_bytes(border(bottom_style, layout) + "\n\n\n\n\n");
    made.bar = shown_bytes(gbk(bar));
    made.line_end = end;
    std::memset(made.cell_start, ' ', sizeof made.cell_start);
    made.bar.copy(made.cell_start, made.bar.size());
    return made;
}

bool same_widths(const table_layout& a, const table_layout& b)
{
    return std::equal(std::begin(a.width), std::end(a.width), std::begin(b.width));
}

// The pieces for this layout as this console shows them, made again only when the console or
// the layout is another one than the last table's.
const table_pieces& pieces(const table_layout& layout)
{
    made_table_pieces& made = ui.table_pieces;
    int console =
        (console_shows_utf8_text() ? 4 : 0) + (table_by_display_width() ? 2 : 0) + (table_lines_end() ? 1 : 0);
    if (made.for_console != console || !same_widths(made.for_layout, layout)) {
        made.pieces = made_pieces(layout);
        made.for_console = console;
        made.for_layout = layout;
    }
    return made.pieces;
}

// The widest a column becomes: its own width, or its field's longest text (capacity - 1 bytes,
// never more columns) rounded up to whole strokes of two columns, whichever is wider.
constexpr int widest_column(const table_column& c)
{
    int longest_text = static_cast<int>(place_of(c.shown).capacity) - 1;
    int rounded = (longest_text + 1) / 2 * 2;
    return c.width > rounded ? c.width : rounded;
}

// The most bytes of a bar: two in GBK, three in UTF-8.
constexpr std::size_t longest_bar = utf8_bytes_per_gbk_byte;

// What start_cell copies at once: a bar and the blanks of the widest column.
constexpr std::size_t cell_start_size = sizeof(table_pieces::cell_start);

constexpr bool cell_start_holds_every_column()
{
    for (const table_column& c : table_columns)
        if (longest_bar + static_cast<std::size_t>(widest_column(c)) > cell_start_size)
            return false;
    return true;
}
static_assert(cell_start_holds_every_column(), "a cell's start holds a bar and the blanks of any column");

// The most bytes a row takes: every bar and a line end, each column's blanks at their widest,
// and every field's whole slot in its UTF-8 room; and room for the word copies past its end.
constexpr std::size_t longest_row()
{
    std::size_t size = longest_bar * (field_count + 1) + 1 + cell_start_size;
    for (const table_column& c : table_columns)
        size += static_cast<std::size_t>(widest_column(c)) + utf8_room(place_of(c.shown).capacity);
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

// Whether the text is printable ASCII only, which every console shows as it is, a column a byte.
bool printable_ascii(const char* text, std::size_t length)
{
    bool printable = true;
    for (std::size_t i = 0; i < length; ++i)
        printable &= static_cast<unsigned char>(text[i]) - 0x20u < 0x5Fu;
    return printable;
}

// Starts a cell at at: copies its bar and the blanks of the widest column at once, and returns
// where its blanks end and its value starts.
char* start_cell(char* at, const table_pieces& p, int blanks)
{
    copy_in_words(at, p.cell_start, sizeof p.cell_start);
    return at + p.bar.size() + (blanks > 0 ? blanks : 0);
}

// The row where values are written as stored (GBK to a file or a pipe), where a value's width
// is its length in bytes. A full listing of a large register is a million rows, so each cell is
// made a word at a time: its text's length found, its bar and its blanks copied at once, then
// its whole slot, of which only the text is kept, rather than a byte at a time (bench/README.md
// has the figures).
char* compose_row_by_bytes(const table_layout& layout, const node& record, char* at, const table_pieces& p)
{
    for (int i = 0; i < field_count; ++i) {
        field_place place = place_of(table_columns[i].shown);
        std::string_view value = field_text(record, table_columns[i].shown);
        const char* text = value.data();
        std::size_t length = value.size();
        at = start_cell(at, p, layout.width[i] - static_cast<int>(length));
        copy_in_words(at, text, place.capacity);
        at += length;
    }
    return put(at, p.bar);
}

// The row anywhere else: each value made fit to show and aligned by the columns it takes on this
// console, and put in the console's bytes (converted to UTF-8 as it is put, where the pieces
// are). Values of printable ASCII, most of a register, are the same bytes in both and are taken
// as they are, as above; only the others are asked after.
char* compose_row_shown(const table_layout& layout, const node& record, char* at, const table_pieces& p)
{
    std::string& kept = ui.shown_value;
    for (int i = 0; i < field_count; ++i) {
        field_place place = place_of(table_columns[i].shown);
        std::string_view value = field_text(record, table_columns[i].shown);
        const char* text = value.data();
        std::size_t length = value.size();
        if (printable_ascii(text, length)) {
            at = start_cell(at, p, layout.width[i] - static_cast<int>(length));
            copy_in_words(at, text, place.capacity);
            at += length;
        } else {
            shown_text value = showable(std::string_view(text, length), kept);
            at = start_cell(at, p, layout.width[i] - value.width);
            bool whole = true;
            at = p.utf8 ? put_as_utf8(value.text, at, whole) : put(at, value.text);
        }
    }
    return put(at, p.bar);
}

// The record's row, its values right-aligned in their columns, into row (longest_row bytes).
std::string_view compose_row(const table_layout& layout, const node& record, char* row)
{
    const table_pieces& p = pieces(layout);
    char* at = values_written_as_stored() ? compose_row_by_bytes(layout, record, row, p)
                                          : compose_row_shown(layout, record, row, p);
    at = put(at, p.line_end);
    return std::string_view(row, static_cast<std::size_t>(at - row));
}

}  // namespace

std::string_view heading_part(const table_column& column, int line_number)
{
    std::string_view title = shape_of(column.shown).title;
    std::size_t first_line = utf8_prefix_bytes(title, column.first_line_characters);
    return line_number == 0 ? title.substr(0, first_line) : title.substr(first_line);
}

table_layout standard_layout()
{
    table_layout layout{};
    for (int i = 0; i < field_count; ++i)
        layout.width[i] = table_columns[i].width;
    return layout;
}

bool table_can_widen()
{
    return table_lines_end();
}

void fit_record(table_layout& layout, const node& record)
{
    // Where values are written as stored the table never ends its lines itself, so the fast
    // row above never meets a widened column.
    if (!table_can_widen())
        return;
    std::string& kept = ui.shown_value;
    for (int i = 0; i < field_count; ++i) {
        field_place place = place_of(table_columns[i].shown);
        // A value never takes more columns than it has bytes: one that fits by its bytes fits,
        // and a column as wide as its field's longest text holds every value.
        if (static_cast<int>(place.capacity) - 1 <= layout.width[i])
            continue;
        std::string_view value = field_text(record, table_columns[i].shown);
        if (static_cast<int>(value.size()) <= layout.width[i])
            continue;
        int width = showable(value, kept).width;
        int strokes = (width + stroke_width() - 1) / stroke_width();
        layout.width[i] = std::max(layout.width[i], strokes * stroke_width());
    }
}

void write_header(const table_layout& layout)
{
    write_shown_text(pieces(layout).header);
}

void write_row(const table_layout& layout, const node& record)
{
    char row[longest_row()];
    write_shown_text(compose_row(layout, record, row));
}

void write_separator(const table_layout& layout)
{
    write_shown_text(pieces(layout).separator);
}

void write_listed(const table_layout& layout, const node& record)
{
    write_row(layout, record);
    write_separator(layout);
}

void write_bottom(const table_layout& layout)
{
    write_shown_text(pieces(layout).bottom);
}

void write_closing_bottom(const table_layout& layout)
{
    write_shown_text(pieces(layout).closing_bottom);
}

void write_single_record(const node& record)
{
    table_layout layout = standard_layout();
    fit_record(layout, record);
    write_header(layout);
    write_row(layout, record);
    write_bottom(layout);
}
