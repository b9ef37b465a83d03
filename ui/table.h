// The record table, the one way records are shown: a box drawn with box-drawing characters,
// 80 columns wide when every value fits, a two-line header and one row per record.
//
// A listing is written in two passes where the console lets the table widen: one that fits the
// layout to every record the table will show, one that writes them.
#pragma once

#include "records/node.h"

#include <string>
#include <string_view>

// One column of the table: the field it shows, its width (in bytes on the GBK console, which are
// its display columns everywhere) and how its heading, the field's title, is set over the two
// header lines: its first first_line_characters characters on the first, the rest on the second,
// each line centred.
struct table_column {
    field shown;
    int width;
    int first_line_characters;
};

// The ten columns, left to right.
inline constexpr table_column table_columns[field_count] = {
    {field::num, 4, 2},       {field::kind, 6, 2},      {field::name, 8, 4},        {field::price, 4, 2},
    {field::buy_time, 10, 4}, {field::scrapped, 4, 2},  {field::scrap_date, 10, 4}, {field::damaged, 4, 2},
    {field::cost, 4, 2},      {field::handleway, 4, 2},
};

// The column's heading on header line line_number (0 or 1): its part of the field's title, UTF-8.
std::string_view heading_part(const table_column& column, int line_number);

// The widths of one table's columns, in this console's columns: the columns' own, widened where
// the table is to show a wider value and the console lets it widen.
struct table_layout {
    int width[field_count];
};

// The columns' own widths: the table that fills an 80-column console.
table_layout standard_layout();

// True on a console where the table ends its lines itself, and a column widens to hold the
// widest value the table shows, so that every bar stands in one column. Elsewhere (the GBK
// console 80 wide, a file) the table keeps its own widths, and a wider value pushes the rest of
// its row to the right. A listing asks before it walks its records to fit them.
bool table_can_widen();

// Widens the columns of layout that record's values are wider than, where the table can widen.
// A column of two-column strokes widens by whole strokes.
void fit_record(table_layout& layout, const node& record);

// Top border, the two header lines and a row separator. Each heading is centred in its column.
void write_header(const table_layout& layout);

// The record's ten fields, each right-aligned in its column.
void write_row(const table_layout& layout, const node& record);

void write_separator(const table_layout& layout);

// A record in the listing shape: its row, then a separator.
void write_listed(const table_layout& layout, const node& record);

// The bottom border, with nothing added.
void write_bottom(const table_layout& layout);

// The bottom border that closes a full listing, followed by empty lines.
void write_closing_bottom(const table_layout& layout);

// The single-record shape: header, the record's row, bottom border, laid out for that record.
void write_single_record(const node& record);
