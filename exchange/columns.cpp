// The titles and names of the ten columns, written once.
#include "exchange/columns.h"

#include "system/encoding.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct column {
    const char* title;
    const char* name;
};

// In field order.
constexpr column columns[field_count] = {
    {"设备编号", "num"},        {"设备种类", "kind"},       {"设备名称", "name"},
    {"设备价格", "price"},      {"设备购入日期", "buy_time"}, {"是否报废", "scrapped"},
    {"报废日期", "scrap_date"}, {"是否损坏", "damaged"},    {"破损耗费", "cost"},
    {"处理方式", "handleway"},
};

const column& column_of(field f)
{
    return columns[static_cast<int>(f)];
}

} // namespace

std::string_view column_title(field f)
{
    return column_of(f).title;
}

std::string_view column_title_gbk(field f)
{
    static std::string converted[field_count];
    std::string& bytes = converted[static_cast<int>(f)];
    if (bytes.empty() && !utf8_to_gbk(column_of(f).title, bytes)) {
        std::fprintf(stderr, "labequip: a column title has no GBK form: %s\n", column_of(f).title);
        std::abort();
    }
    return bytes;
}

std::string_view field_name(field f)
{
    return column_of(f).name;
}

