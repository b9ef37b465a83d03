// Setting a record's field, and whether the register has changed.
#include "records/node.h"

#include <cassert>
#include <cstring>

namespace {
bool changed = false;
}

void set_field(node& record, field f, std::string_view text)
{
    field_slot s = slot(record, f);
    assert(text.size() < s.capacity);
    if (std::memcmp(s.bytes, text.data(), text.size()) == 0 && s.bytes[text.size()] == '\0')
        return;  // the same bytes: nothing changes
    std::memcpy(s.bytes, text.data(), text.size());
    s.bytes[text.size()] = '\0';
    note_register_changed();
}

bool register_changed()
{
    return changed;
}

void note_register_stored()
{
    changed = false;
}

void note_register_changed()
{
    changed = true;
}
