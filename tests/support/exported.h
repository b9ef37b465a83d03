// A whole list exported in this process, as the export command streams it record by record.
#pragma once

#include "exchange/export.h"

#include <string>
#include <utility>
#include <vector>

// The whole export of every record of head, in list order, into out (cleared first).
// Returns the fields that had to be written with U+FFFD.
inline std::vector<export_fault> export_register(const record_list* head, const export_options& options,
                                                 std::string& out)
{
    out.clear();
    export_state state = start_export(options);
    export_begin(state, out);
    walk(head, [&](const node& record) { export_record(state, record, out); });
    export_end(state, out);
    return std::move(state.faults);
}
