// The reference the record table is measured against: one printf call per row with the row
// format, as a first version of the table would write it; and how the bench points standard
// output at a file around a piece of work.
#pragma once

#include "records/node.h"

#include <cstdio>
#include <string>
#include <unistd.h>

// Runs work with standard output (descriptor 1) pointed at the open descriptor fd, then points it
// back; what stdout's buffer held is flushed first, to where it went before. fd stays open.
template <typename Work>
void with_stdout_to(int fd, Work work)
{
    std::fflush(stdout);
    int saved = dup(1);
    dup2(fd, 1);
    work();
    dup2(saved, 1);
    close(saved);
}

// The bytes the program's own table writes for its pieces around the rows, on the 80-column GBK
// console: the reference writes what the table writes.
struct printf_pieces {
    std::string header;
    std::string separator;
    std::string closing;
};

// The pieces, caught once from the program's own table, before anything is timed.
printf_pieces table_pieces();

// Writes the full listing of every record behind head (header, rows with separators, closing
// bottom) to out, as GBK, with the pieces the table writes around the rows.
void write_listing_with_printf(const record_list* head, const printf_pieces& pieces, std::FILE* out);
