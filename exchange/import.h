// Reading devices from a CSV file made by a spreadsheet or by the export: every row checked
// against what the register can hold. import_csv makes new records only when the whole file is
// sound; import_csv_each hands the rows over as they are read, until the first fault.
#pragma once

#include "exchange/text_encoding.h"
#include "records/node.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

enum class import_encoding { detect, utf8, gbk };

// The encoding a file was read in.
enum class file_encoding { utf8, gbk, utf16le, utf16be };

// How the text of a file read in read_as is held once read: UTF-16 as UTF-8.
constexpr text_encoding held_as(file_encoding read_as)
{
    return read_as == file_encoding::gbk ? text_encoding::gbk : text_encoding::utf8;
}

struct import_options {
    // false: the rows are to follow the register's devices, so a number already in the register
    // or repeated in the file is a fault. true: the rows are to become the register, as they are.
    bool replace = false;
    import_encoding encoding = import_encoding::detect;
};

enum class import_fault_kind {
    no_header,              // the file has no header row
    unknown_column,         // a header cell that names no field
    repeated_column,        // a field named by two header cells
    missing_number_column,  // no header cell names the number
    unterminated_quote,     // a quote that the file never closes
    wrong_field_count,      // a row with more or fewer fields than the header
    undecodable,            // bytes that are no character of the file's encoding
    not_in_gbk,             // a character that GBK does not have
    space_or_control,       // white space or a control character
    too_long,               // more bytes in GBK than the field holds
    empty_number,           // a row without a number
    number_in_register,     // a number that a device of the register already has
    number_repeated,        // a number that an earlier row of the file has
    value_in_empty_column,  // a value under one of the header's empty cells at its end
};

// One fault: where in the file it is, what it concerns and why.
struct import_fault {
    import_fault_kind kind;
    std::size_t line = 0;    // the physical line where the field starts, from 1
    std::size_t column = 0;  // the column there, in characters from 1
    bool has_field = false;  // whether the fault is in one field's value
    field f = field::num;
    std::string value;                 // the value as the file holds it (bytes in the file's encoding, cut after 200)
    std::size_t fields_in_row = 0;     // wrong_field_count
    std::size_t fields_in_header = 0;  // wrong_field_count
    std::size_t first_line = 0;        // number_repeated: the line of the earlier row
};

// How many faults an import keeps in full; the rest are only counted.
constexpr std::size_t import_faults_kept = 20;

enum class import_status {
    ok,
    faults,
    out_of_memory,      // import_csv: memory ran out for the new records
    stopped,            // import_csv_each: take stopped the import
    doubtful_encoding,  // the file reads as UTF-8 and as GBK alike: --encoding must say which
};

struct import_result {
    import_status status = import_status::ok;
    text_encoding encoding = text_encoding::utf8;  // the text's as read (UTF-16 is read as UTF-8)
    file_encoding read_as = file_encoding::utf8;   // the file's, as detected or forced
    bool guessed = false;                          // the encoding was chosen by the text alone: no mark, no --encoding
    // import_csv on ok: the new records in file order, zero-filled, in the list's own memory,
    // which the caller frees with release_records. None otherwise: a failed import frees them.
    record_list records;
    std::size_t count = 0;             // on ok, the rows read: the records made, or handed to take
    std::vector<import_fault> faults;  // the first import_faults_kept, in file order
    std::size_t fault_count = 0;
};

// Reads every row of the CSV file in buffer (changed in place as it is read) into new records.
// head is the register, read only for the numbers it has; it is never changed. Unless options
// force an encoding, a byte order mark says it (UTF-8, UTF-16LE or UTF-16BE); a file valid in
// only one of UTF-8 and GBK is read in that one; a file valid in both in the one where more of
// its characters beyond ASCII are common Chinese characters (GB2312's first level), and when
// neither is clearly ahead the import stops with doubtful_encoding; a file valid in neither is
// read as GBK. Fields are separated by commas, or by tabs when the header line holds a tab and
// no comma. Empty lines, and rows whose every field is empty, are skipped; empty header cells
// at the end of the header are skipped too, and their columns must be empty in every row.
import_result import_csv(std::string& buffer, const record_list* head, const import_options& options);

// Reads the rows as import_csv does, without making records: each row's record, zero-filled, is
// handed to take in file order for as long as the file has shown no fault (the rows after a
// fault are still checked, so that every fault is found). take returns false to stop the
// import: status stopped. A file with a fault may thus have had its first rows handed over.
import_result import_csv_each(std::string& buffer, const record_list* head, const import_options& options,
                              const std::function<bool(const node&)>& take);
