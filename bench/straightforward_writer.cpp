#include "straightforward_writer.h"

#include "ui/table.h"
#include "ui/text.h"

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

}  // namespace

void write_listing_with_printf(const record_list* head, std::FILE* out)
{
    std::string format = row_format();
    std::string separator = separator_bytes();
    std::fputs(header_bytes().c_str(), out);
    walk(head, [&](const node& r) {
        std::fprintf(out, format.c_str(), r.num, r.kind, r.name, r.price, r.buy_time, r.scrapped, r.scrap_date,
                     r.damaged, r.cost, r.handleway);
        std::fputs(separator.c_str(), out);
    });
    std::fputs(closing_bottom_bytes().c_str(), out);
}
