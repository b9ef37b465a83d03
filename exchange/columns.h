// The columns of an exchanged file: one per field, in field order, headed by the field's title
// as the record table shows it, or by the field's own name.
#pragma once

#include "records/node.h"

#include <string_view>

// The field's title, as UTF-8: 设备编号 for num, and so on (record_fields in records/node.h).
std::string_view column_title(field f);

// The field's title as GBK bytes, converted once.
std::string_view column_title_gbk(field f);

// The field's name in the record: "num" … "handleway". JSON uses it as the key.
std::string_view field_name(field f);

// The field at position i of field order (0 to field_count - 1).
constexpr field field_at(int i)
{
    return static_cast<field>(i);
}

// The bytes the field holds at most, its slot less the terminator.
constexpr std::size_t field_limit(field f)
{
    return place_of(f).capacity - 1;
}
