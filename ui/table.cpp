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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// One bit per byte of a record, bit i for byte i, set where that byte is zero: where each
// field's text ends. A full listing needs all ten lengths of a million records, and one pass
// over a record sixteen bytes at a time finds them together.
using byte_flags = unsigned __int128;
static_assert(record_size <= 128, "a record's bytes fit the flags");

constexpr std::size_t chunk_size = 16;

// Bit k set when byte k of the sixteen at bytes is zero.
unsigned zero_bytes_of_chunk(const char* bytes)
{
#if defined(__SSE2__)
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_setzero_si128())));
#else
    unsigned flags = 0;
    for (std::size_t k = 0; k < chunk_size; ++k)
        flags |= static_cast<unsigned>(bytes[k] == '\0') << k;
    return flags;
#endif
}

byte_flags zero_bytes(const node& record)
{
    const char* bytes = reinterpret_cast<const char*>(&record);
    byte_flags flags = 0;
    for (std::size_t at = 0; at + chunk_size <= record_size; at += chunk_size)
        flags |= static_cast<byte_flags>(zero_bytes_of_chunk(bytes + at)) << at;
    // The bytes left over, in a chunk that ends where the record ends.
    constexpr std::size_t last_chunk = record_size - chunk_size;
    flags |= static_cast<byte_flags>(zero_bytes_of_chunk(bytes + last_chunk)) << last_chunk;
    return flags;
}

// The length of the text in the slot at offset in the record: up to its first zero byte, or
// the whole slot when it has none.
std::size_t text_length(byte_flags zeros, std::size_t offset, std::size_t capacity)
{
    auto from_slot = static_cast<std::uint64_t>(zeros >> offset) | std::uint64_t(1) << capacity;
    return static_cast<std::size_t>(__builtin_ctzll(from_slot));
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

// The piece as this console shows it, made once for each kind of console: the separator is
// written once per record.
const std::string& piece_bytes(piece p)
{
    static std::string made[2][2][piece_count];
    std::string& bytes = made[utf8_console()][table_lines_end()][p];
    if (bytes.empty())
        bytes = shaped_piece(p);
    return bytes;
}

void write_piece(piece p)
{
    write(piece_bytes(p));
}

// The row on the GBK console, where a value's width is its length in bytes, followed by the
// bytes of after. A full listing writes a row and a separator per record, a million of each for
// a large register, so both are composed where they are written, and the column loop is
// unrolled: every offset and size is then a constant, and each copy below is a move or two
// where a call would cost more than the rest of the row.
void write_row_by_bytes(const node& record, const std::string& after)
{
    // A cell starts with its bar and as many blanks as the widest column could need; the text
    // is copied over the blanks it does not need.
    constexpr std::size_t bar_size = 2;  // the bar in GBK
    constexpr std::size_t cell_start_size = bar_size + width_of_widest_column();
    static const std::string cell_start = std::string(gbk(bar)) + std::string(cell_start_size - bar_size, ' ');
    // Every cell takes at most its bar, its width and its field's whole slot, and the last one
    // may store all of its blanks.
    constexpr std::size_t longest_row =
        (field_count + 1) * bar_size + width_of_all_columns() + record_size + cell_start_size + 1;
    const char* record_bytes = reinterpret_cast<const char*>(&record);
    byte_flags zeros = zero_bytes(record);
    char* at = output_room(longest_row + after.size());
#pragma GCC unroll 10
    for (const column& c : columns) {
        field_slot s = slot(const_cast<node&>(record), c.shown);
        std::size_t length = text_length(zeros, static_cast<std::size_t>(s.bytes - record_bytes), s.capacity);
        std::memcpy(at, cell_start.data(), cell_start_size);
        at += bar_size;
        if (length < static_cast<std::size_t>(c.width))
            at += static_cast<std::size_t>(c.width) - length;
        std::memcpy(at, s.bytes, s.capacity);  // the whole slot; only its text is kept
        at += length;
    }
    std::memcpy(at, cell_start.data(), bar_size);
    at += bar_size;
    if (table_lines_end())
        *at++ = '\n';
    at = std::copy(after.begin(), after.end(), at);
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
    static const std::string nothing_after;
    if (utf8_console())
        write_row_by_display_width(record);
    else
        write_row_by_bytes(record, nothing_after);
}

void write_separator()
{
    write_piece(row_separator);
}

void write_listed(const node& record)
{
    if (utf8_console()) {
        write_row_by_display_width(record);
        write_separator();
    } else {
        write_row_by_bytes(record, piece_bytes(row_separator));
    }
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
