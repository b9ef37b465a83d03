// The record table, the one way records are shown: a box drawn with box-drawing characters,
// 80 columns wide when every value fits, a two-line header and one row per record.
#pragma once

#include "records/node.h"

#include <string>

// One column of the table: the field it shows, its width (in bytes on the GBK console, which are
// its display columns everywhere) and its heading, one text per header line, centred.
struct table_column {
    field shown;
    int width;
    const char* heading[2];
};

// The ten columns, left to right.
inline constexpr table_column table_columns[field_count] = {
    {field::num, 4, {"设备", "编号"}},         {field::kind, 6, {"设备", "种类"}},
    {field::name, 8, {"设备名称", ""}},        {field::price, 4, {"设备", "价格"}},
    {field::buy_time, 10, {"设备购入", "日期"}}, {field::scrapped, 4, {"是否", "报废"}},
    {field::scrap_date, 10, {"报废日期", ""}},  {field::damaged, 4, {"是否", "损坏"}},
    {field::cost, 4, {"破损", "耗费"}},        {field::handleway, 4, {"处理", "方式"}},
};

// Top border, the two header lines and a row separator.
void write_header();

// The record's ten fields, each right-aligned in its column; a value wider than its column is
// written whole and pushes the rest of the row to the right.
void write_row(const node& record);

void write_separator();

// A record in the listing shape: its row, then a separator.
void write_listed(const node& record);

// The bottom border, with nothing added.
void write_bottom();

// The bottom border that closes a full listing, followed by empty lines.
void write_closing_bottom();

// The single-record shape: header, the record's row, bottom border.
void write_single_record(const node& record);

// The GBK bytes of the table's pieces on the 80-column GBK console, for programs that compare
// their own table with this one.
std::string header_bytes();
std::string separator_bytes();
std::string closing_bottom_bytes();
