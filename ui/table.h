// The record table, the one way records are shown: a box drawn with GBK box-drawing characters,
// 80 columns wide when every value fits, a two-line header and one row per record.
#pragma once

#include "records/node.h"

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
