// The register's past as either store gives it back: the changes a history shows, and each
// position a change touched with its bytes before and after. The data file's journal and the
// database's changes table each keep the past in their own form and return it in this one.
#pragma once

#include "records/change_op.h"
#include "records/node.h"

#include <cstdint>
#include <string>

// One position's bytes before or after a change: none when it lay beyond the register's end
// (before) or was removed (after). A partial record at a data file's end is shorter.
struct record_image {
    bool present = false;
    std::uint8_t length = 0;
    char bytes[record_size] = {};
};

// The image of a whole record: its 105 bytes.
record_image whole_image(const node& record);

// One position a change touched, as it was before the change and after it. A change that holds
// no record of its own (a damaged entry; an outside change of a data file, which its journal knows
// only by the register's sizes) is handed on with none: position 0.
struct past_record {
    std::uint64_t position = 0;  // 1 is the first record; 0 for none
    record_image before;
    record_image after;
};

// Whether r is a position the change touched, rather than the none of a change without records.
bool is_touched_position(const past_record& r);

// A change as a history shows it. An outside change of a data file has no record of its own (the
// journal cannot tell which devices it touched): its sizes, the register's before and after it,
// stand for them. A database's changes table holds every row another program changed, so an
// outside change there has its records as any other.
struct past_change {
    std::uint64_t seq = 0;  // its number in the history, in commit order
    std::int64_t time = 0;  // microseconds since 1970, UTC
    change_op op = change_op::add;
    std::string user;
    std::uint64_t size_before = 0;  // the register's bytes before and after it, as far as the past tells
    std::uint64_t size_after = 0;
    bool damaged = false;  // no change at all but the place of a damaged piece of the past, which may have been one
    std::string number;    // a scan's: the number scanned (GBK); its entries' positions are the devices it marked
};

// One record of a change, as a history shows it; change is valid while the entry is handed on.
struct history_entry {
    const past_change* change;
    past_record record;
};

// Whether the register can be shown as it stood at a moment.
enum class as_of_check {
    showable,
    no_history,      // nothing happened: the past tells nothing of any moment
    before_first,    // before the first change, which nothing is known before
    before_outside,  // before a change from outside that the data file's journal cannot take back
    before_damaged,  // before a damaged entry of the journal, which it cannot take back either
    unreadable,      // the past could not be read, for the reason given
};
