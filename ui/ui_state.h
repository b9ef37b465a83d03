// What the dialogue's console and table keep for the run, in one place.
#pragma once

#include "ui/table.h"

#include <cstddef>
#include <map>
#include <string>

// The console as the layer keeps it for the run.
struct console_state {
    // How the table is laid out and values are shown, as open_console found the console.
    bool display_width_table = false;
    bool table_line_ends = false;
    bool values_as_stored = true;
    // What stands for a character that is not shown as it is: the mark a converting console
    // shows as U+FFFD, or "?" on a GBK terminal.
    char unshowable_mark = '?';

    // What is written, until it is sent: when the next text would not fit, and always before the
    // program waits for input. A listing of a large register is a hundred megabytes or more, and
    // a file takes it fastest in large writes. Each text goes out whole in one write, so the
    // conversion for a UTF-8 console never finds a character cut in two.
    char output[1 << 20];
    std::size_t output_used = 0;
    bool output_shown = false;  // what is buffered is in the console's own bytes, not GBK

    // What is read of standard input and not yet taken.
    char input[1 << 16];
    std::size_t input_at = 0;
    std::size_t input_end = 0;
    bool stream_ended = false;    // standard input has given its last byte
    bool reader_ran_out = false;  // a reader wanted a token or a number and found no more input
};

// A line sent to the converting console and its UTF-8 form, kept from one write to the next.
struct kept_line {
    std::string gbk;
    std::string utf8;
};

// The table's pieces in the bytes the console shows: GBK, or UTF-8 where the console's own bytes
// are UTF-8 (each piece converted once, when it is made).
struct table_pieces {
    bool utf8;           // the pieces, and the rows composed with them, are UTF-8
    std::string header;  // top border, both header lines, separator
    std::string separator;
    std::string bottom;
    std::string closing_bottom;
    std::string bar;
    std::string line_end;  // after each row: a line end where the console does not wrap the table
    char cell_start[24];   // a bar and the blanks of the widest column
};

// The pieces of the last table, and the console and layout they were made for.
struct made_table_pieces {
    table_pieces pieces;
    table_layout for_layout{};
    int for_console = -1;  // none yet
};

struct ui_state {
    console_state console;
    kept_line kept_lines[2];  // the two lines converted last, the one used last first
    // Buffers grown to the largest use and never shrunk: the UTF-8 of a write to a converting
    // console, and a value as a table's row shows it.
    std::string converted_output;
    std::string shown_value;
    made_table_pieces table_pieces;
    // The program's own texts in GBK, as gbk() hands them out: keyed by the text itself, not by
    // where it lies, so that two texts never share bytes; the map's nodes stay put, so the bytes
    // handed out stay valid for the run.
    std::map<std::string, std::string, std::less<>> literals;
};

extern ui_state ui;
