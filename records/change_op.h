// The kinds of change the register goes through: what the dialogue, a command or another program
// did. Every store records each change with its kind, and the history shows it.
#pragma once

#include <cstdint>

// Each kind's value is the byte a journal's transaction stores for it: a value once given stays
// that kind's, or the journals already written read as other kinds. A new kind takes the next
// value and a word (op_word) and a title (the history's) of its own.
enum class change_op : std::uint8_t {
    add = 1,  // a device added by the dialogue
    modify,   // a pass over a device's fields
    damage,   // a pass over a device's damage cost and its handling
    import,   // devices added from a file
    replace,  // every device replaced by a file's
    outside,  // another program's change: the data file changed behind the journal, or the
              // database's devices changed by SQL of a member's own
    scan,     // a stocktake's scan of a device number, which changes no device: a history shows it,
              // but no store keeps it as a change (the journal's S entry, the database's scans)
};

// The kinds a change (a journal's transaction, a row of the database's changes) may be: a scan is none.
constexpr change_op every_change_op[] = {change_op::add,    change_op::modify,  change_op::damage,
                                         change_op::import, change_op::replace, change_op::outside};

// The English word of an op, as history's JSON and the database's changes table name it.
constexpr const char* op_word(change_op op)
{
    switch (op) {
    case change_op::add:
        return "add";
    case change_op::modify:
        return "modify";
    case change_op::damage:
        return "damage";
    case change_op::import:
        return "import";
    case change_op::replace:
        return "replace";
    case change_op::outside:
        return "outside";
    case change_op::scan:
        return "scan";
    }
    return "unknown";
}
