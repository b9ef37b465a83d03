#include "straightforward_writer.h"

#include "ui/console.h"
#include "ui/table.h"
#include "ui/text.h"

#include <cstdio>
#include <string>

namespace {

// "│%4s│%6s│…│": the row format, one %Ns for each column of the table.
std::string row_format()
{
    std::string format(gbk("│"));
    for (const table_column& c : table_columns)
        format += "%" + std::to_string(c.width) + "s" + std::string(gbk("│"));
    return format;
}

// The bytes the program's own table writes for one of its pieces, caught from standard output.
std::string table_piece(void (*write)(const table_layout&))
{
    std::FILE* caught = std::tmpfile();
    with_stdout_to(fileno(caught), [&] {
        write(standard_layout());
        flush_console();
    });
    std::string bytes;
    std::rewind(caught);
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, caught)) > 0;)
        bytes.append(buffer, got);
    std::fclose(caught);
    return bytes;
}

}  // namespace

printf_pieces table_pieces()
{
    return {table_piece(write_header), table_piece(write_separator), table_piece(write_closing_bottom)};
}

void write_listing_with_printf(const record_list* head, const printf_pieces& pieces, std::FILE* out)
{
    std::string format = row_format();
    std::fputs(pieces.header.c_str(), out);
    walk(head, [&](const node& r) {
        std::fprintf(out, format.c_str(), r.num, r.kind, r.name, r.price, r.buy_time, r.scrapped, r.scrap_date,
                     r.damaged, r.cost, r.handleway);
        std::fputs(pieces.separator.c_str(), out);
    });
    std::fputs(pieces.closing.c_str(), out);
}
