// The record table's pieces, for the console they are shown on.
//
// The pieces are defined for an 80-column GBK console that wraps at its right edge: each line is
// exactly 80 bytes and 80 columns, written without a line end, and the wrap starts the next one.
// There the pieces go out byte for byte as below. Elsewhere each line ends in a line end of its
// own; and on a UTF-8 terminal, where a box-drawing character takes one column and not two,
// every border stroke is doubled so that each column keeps its width in display columns.
#include "shell/table.h"

#include "shell/console.h"
#include "shell/encoding.h"

#include <string>

namespace {

enum piece { top_border, header_line_1, header_line_2, row_separator, bottom_border,
             closing_bottom_border, piece_count };

const char* const piece_texts[piece_count] = {
    "┌──┬───┬────┬──┬─────┬──┬─────┬──┬──┬──┐",
    "│设备│ 设备 │设备名称│设备│ 设备购入 │是否│ 报废日期 │是否│破损│处理│",
    "│编号│ 种类 │        │价格│   日期   │报废│          │损坏│耗费│方式│",
    "├──┼───┼────┼──┼─────┼──┼─────┼──┼──┼──┤",
    "└──┴───┴────┴──┴─────┴──┴─────┴──┴──┴──┘",
    "└──┴───┴────┴──┴─────┴──┴─────┴──┴──┴──┘\n\n\n\n",
};

const char* const bar = "│";
const char* const stroke = "─";

// The ten columns, left to right, with their widths in bytes on the GBK console, which are
// their widths in display columns everywhere.
struct column {
    field shown;
    int width;
};

const column columns[field_count] = {
    {field::num, 4},      {field::kind, 6},       {field::name, 8},    {field::price, 4},
    {field::buy_time, 10}, {field::scrapped, 4},  {field::scrap_date, 10},
    {field::damaged, 4},  {field::cost, 4},       {field::handleway, 4},
};

// A piece's text with every border stroke doubled, for a terminal where a stroke is one column.
std::string with_doubled_strokes(const char* text)
{
    std::string doubled;
    std::string_view rest = text;
    std::string_view one_stroke = stroke;
    while (!rest.empty()) {
        if (rest.substr(0, one_stroke.size()) == one_stroke) {
            doubled.append(one_stroke).append(one_stroke);
            rest.remove_prefix(one_stroke.size());
        } else {
            doubled += rest.front();
            rest.remove_prefix(1);
        }
    }
    return doubled;
}

// The GBK bytes of a piece as this console shows it.
std::string shaped_piece(piece p)
{
    std::string bytes;
    if (utf8_console())
        utf8_to_gbk(with_doubled_strokes(piece_texts[p]), bytes);
    else
        bytes = gbk(piece_texts[p]);
    if (table_lines_end() && bytes.back() != '\n')
        bytes += '\n';
    return bytes;
}

void write_piece(piece p)
{
    // Made once for each kind of console: the separator is written once per record.
    static std::string made[2][2][piece_count];
    std::string& bytes = made[utf8_console()][table_lines_end()][p];
    if (bytes.empty())
        bytes = shaped_piece(p);
    write(bytes);
}

// The width a value takes in its cell: its bytes on the GBK console, its display columns on a
// UTF-8 terminal.
int shown_width(std::string_view value)
{
    return utf8_console() ? display_width(value) : static_cast<int>(value.size());
}

} // namespace

void write_header()
{
    write_piece(top_border);
    write_piece(header_line_1);
    write_piece(header_line_2);
    write_piece(row_separator);
}

void write_row(const node& record)
{
    static std::string row;
    std::string_view bar_bytes = gbk(bar);
    row.clear();
    for (const column& c : columns) {
        std::string_view value = field_text(record, c.shown);
        row.append(bar_bytes);
        int blanks = c.width - shown_width(value);
        if (blanks > 0)
            row.append(static_cast<std::size_t>(blanks), ' ');
        if (utf8_console()) {
            // Converted on its own, so that a damaged value cannot take the bar after it for
            // the rest of a character.
            write(row);
            write(value);
            row.clear();
        } else {
            row.append(value);
        }
    }
    row.append(bar_bytes);
    if (table_lines_end())
        row += '\n';
    write(row);
}

void write_separator()
{
    write_piece(row_separator);
}

void write_bottom()
{
    write_piece(bottom_border);
}

void write_closing_bottom()
{
    write_piece(closing_bottom_border);
    write("\n");
}

void write_single_record(const node& record)
{
    write_header();
    write_row(record);
    write_bottom();
}
