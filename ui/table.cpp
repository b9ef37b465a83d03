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

// The record's row, its values right-aligned in their columns, into row.
std::string_view compose_row(const node& record, std::string& row)
{
    std::string_view bar_bytes = gbk(bar);
    static std::string shown;
    row.clear();
    for (const table_column& c : table_columns) {
        std::string_view value = field_text(record, c.shown);
        if (table_by_display_width())
            value = whole_characters(value, shown);
        int blanks = c.width - shown_width(value);
        row += bar_bytes;
        if (blanks > 0)
            row.append(static_cast<std::size_t>(blanks), ' ');
        row += value;
    }
    row += bar_bytes;
    row += pieces().line_end;
    return row;
}

} // namespace

void write_header()
{
    write_text(pieces().header);
}

void write_row(const node& record)
{
    static std::string row;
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
