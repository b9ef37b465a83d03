// Setting a record's field.
#include "records/node.h"

#include <cassert>
#include <cstring>

void set_field(node& record, field f, std::string_view text)
{
    field_slot s = slot(record, f);
    // Strictly less: 10 bytes of text in num would put the terminator on kind's first byte.
    assert(text.size() < s.capacity);
    std::memcpy(s.bytes, text.data(), text.size());
    s.bytes[text.size()] = '\0';
}

bool same_texts(const node& one, const node& other)
{
    // Compared as texts, not with one memcmp, since set_field leaves a longer old text's tail
    // after the terminator.
    for (int i = 0; i < field_count; ++i)
        if (field_text(one, static_cast<field>(i)) != field_text(other, static_cast<field>(i)))
            return false;
    return true;
}
