// The titles and names of the ten columns.
#include "exchange/columns.h"

#include "ui/table.h"
#include "ui/text.h"

#include <string>

namespace {

// The fields' names, in field order.
constexpr const char* field_names[field_count] = {"num",      "kind",       "name",    "price", "buy_time",
                                                  "scrapped", "scrap_date", "damaged", "cost",  "handleway"};

// The titles, each the table's two header lines of its column read as one: the table's headings
// are where the titles are written.
struct column_titles {
    std::string utf8[field_count];
};

const column_titles& titles()
{
    static const column_titles made = [] {
        column_titles t;
        for (const table_column& column : table_columns)
            t.utf8[static_cast<int>(column.shown)] = std::string(column.heading[0]) + column.heading[1];
        return t;
    }();
    return made;
}

}  // namespace

std::string_view column_title(field f)
{
    return titles().utf8[static_cast<int>(f)];
}

std::string_view column_title_gbk(field f)
{
    return gbk(titles().utf8[static_cast<int>(f)].c_str());
}

std::string_view field_name(field f)
{
    return field_names[static_cast<int>(f)];
}
