// Writing the register for other programs: CSV for spreadsheets (UTF-8 or GBK), JSON (UTF-8).
#pragma once

#include "exchange/text_encoding.h"
#include "records/node.h"

#include <string>
#include <vector>

enum class export_format { csv, json };

struct export_options {
    export_format format = export_format::csv;
    text_encoding encoding = text_encoding::utf8;  // CSV only: JSON is always UTF-8
};

// A field that is not valid GBK and so was written to UTF-8 with U+FFFD in place of its
// undecodable bytes. The export is whole all the same; the caller names each such field.
struct export_fault {
    std::string number;  // the device's number, its stored bytes
    field f;
};

// One export under way: the output is made record by record, so that the caller may send it
// off in pieces.
struct export_state {
    export_options options;
    std::size_t records = 0;
    std::vector<export_fault> faults;
};

export_state start_export(const export_options& options);

// Appends what comes before the records: for UTF-8 CSV the byte order mark, for CSV the header
// row of column titles, for JSON the array's start.
void export_begin(export_state& state, std::string& out);

// Appends one record: a CSV row or a JSON object.
void export_record(export_state& state, const node& record, std::string& out);

// Appends the record's ten members, "num" to "handleway", as a JSON object of the export holds
// them: the text converted to UTF-8, each field that is not valid GBK noted in faults.
void append_record_members(const node& record, std::vector<export_fault>& faults, std::string& out);

// Appends what comes after the records.
void export_end(export_state& state, std::string& out);

// The whole export of every record behind head, in list order, into out (cleared first).
// Returns the fields that had to be written with U+FFFD.
std::vector<export_fault> export_register(const record_list* head, const export_options& options, std::string& out);
