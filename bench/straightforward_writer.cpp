#include "straightforward_writer.h"

#include "ui/console.h"
#include "ui/table.h"
#include "ui/text.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// "│%4s│%6s│…│": the row format, one %Ns for each column of the table.
std::string row_format()
{
    std::string format(gbk("│"));
    for (const table_column& c : table_columns)
        format += "%" + std::to_string(c.width) + "s" + std::string(gbk("│"));
    return format;
}

// The bytes the program's own table writes for one of its pieces on the 80-column GBK console,
// caught from standard output: the reference is to write what the table writes.
std::string table_piece(void (*write)(const table_layout&))
{
    std::fflush(stdout);
    std::FILE* caught = std::tmpfile();
    int saved = dup(1);
    dup2(fileno(caught), 1);
    write(standard_layout());
    flush_console();
    dup2(saved, 1);
    close(saved);
    std::string bytes;
    std::rewind(caught);
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, caught)) > 0;)
        bytes.append(buffer, got);
    std::fclose(caught);
    return bytes;
}

}  // namespace

void write_listing_with_printf(const record_list* head, std::FILE* out)
{
    std::string format = row_format();
    std::string separator = table_piece(write_separator);
    std::fputs(table_piece(write_header).c_str(), out);
    walk(head, [&](const node& r) {
        std::fprintf(out, format.c_str(), r.num, r.kind, r.name, r.price, r.buy_time, r.scrapped, r.scrap_date,
                     r.damaged, r.cost, r.handleway);
        std::fputs(separator.c_str(), out);
    });
    std::fputs(table_piece(write_closing_bottom).c_str(), out);
}
