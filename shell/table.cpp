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

#include <algorithm>
#include <cstdint>
#include <cstring>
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

constexpr column columns[field_count] = {
    {field::num, 4},      {field::kind, 6},       {field::name, 8},    {field::price, 4},
    {field::buy_time, 10}, {field::scrapped, 4},  {field::scrap_date, 10},
    {field::damaged, 4},  {field::cost, 4},       {field::handleway, 4},
};

constexpr int width_of_all_columns()
{
    int sum = 0;
    for (const column& c : columns)
        sum += c.width;
    return sum;
}

constexpr int width_of_widest_column()
{
    int widest = 0;
    for (const column& c : columns)
        widest = c.width > widest ? c.width : widest;
    return widest;
}

// The length of a field's text, read a machine word at a time (a full listing reads ten fields
// of every record) and never beyond the field's slot.
std::size_t text_length(field_slot s)
{
    std::size_t at = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The lowest flagged byte of a word is its first zero byte.
    for (; at + sizeof(std::uint64_t) <= s.capacity; at += sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, s.bytes + at, sizeof word);
        std::uint64_t zero_bytes = (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
        if (zero_bytes != 0)
            return at + static_cast<std::size_t>(__builtin_ctzll(zero_bytes)) / 8;
    }
#endif
    while (at < s.capacity && s.bytes[at] != '\0')
        ++at;
    return at;
}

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

// The row on the GBK console, where a value's width is its length in bytes. A full listing
// writes a row per record, a million for a large register, so the row is composed in one
// buffer and written at once, and the column loop is unrolled: each field's slot size is then
// a constant, and copying a whole slot is a few moves where a call per field would cost more
// than the rest of the row.
void write_row_by_bytes(const node& record)
{
    static const std::string_view bar_bytes = gbk(bar);
    constexpr char blanks[] = "          ";
    static_assert(sizeof blanks - 1 >= width_of_widest_column(), "blanks enough for any cell");
    // Every cell takes at most its width plus its field's whole slot, and the blanks of a cell
    // are stored all at once.
    constexpr std::size_t longest_row =
        (field_count + 1) * 2 + width_of_all_columns() + record_size + sizeof blanks + 1;
    char* start = output_room(longest_row);
    char* at = start;
#pragma GCC unroll 10
    for (const column& c : columns) {
        field_slot s = slot(const_cast<node&>(record), c.shown);
        std::size_t length = text_length(s);
        at = std::copy(bar_bytes.begin(), bar_bytes.end(), at);
        std::memcpy(at, blanks, sizeof blanks - 1);
        if (length < static_cast<std::size_t>(c.width))
            at += static_cast<std::size_t>(c.width) - length;
        std::memcpy(at, s.bytes, s.capacity);  // the whole slot; only its text is kept
        at += length;
    }
    at = std::copy(bar_bytes.begin(), bar_bytes.end(), at);
    if (table_lines_end())
        *at++ = '\n';
    keep_output(at);
}

// The row on a UTF-8 terminal, aligned by display columns. Each value is converted on its own,
// so that a damaged value cannot take the bar after it for the rest of a character.
void write_row_by_display_width(const node& record)
{
    std::string_view bar_bytes = gbk(bar);
    for (const column& c : columns) {
        std::string_view value = field_text(record, c.shown);
        write(bar_bytes);
        int blanks = c.width - display_width(value);
        if (blanks > 0)
            write(std::string(static_cast<std::size_t>(blanks), ' '));
        write(value);
    }
    write(bar_bytes);
    if (table_lines_end())
        write("\n");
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
    if (utf8_console())
        write_row_by_display_width(record);
    else
        write_row_by_bytes(record);
}

void write_separator()
{
    write_piece(row_separator);
}

void write_listed(const node& record)
{
    write_row(record);
    write_separator();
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
