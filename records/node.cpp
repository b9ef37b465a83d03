// Setting a record's field.
#include "records/node.h"

#include <cassert>
#include <cstring>

void set_field(node& record, field f, std::string_view text)
{
    field_slot s = slot(record, f);
    // Strictly less leaves room for the terminator; with NDEBUG defined nothing checks the length.
    assert(text.size() < s.capacity);
    std::memcpy(s.bytes, text.data(), text.size());
    s.bytes[text.size()] = '\0';
}
