// Reading a CSV file into new records.
#include "exchange/import.h"

#include "exchange/columns.h"
#include "exchange/csv.h"
#include "exchange/file_encoding.h"
#include "records/damage.h"
#include "text/gbk_characters.h"
#include "text/utf8_to_gbk_remembered.h"

#include <cstring>
#include <functional>
#include <unordered_map>

namespace {

// A fault's value is kept to this many bytes: enough to show, never a copy of a huge field.
constexpr std::size_t value_bytes_kept = 200;

// What the header says: the field of each column (or none, for a column that names no field),
// and whether the file has a column for each field.
struct header {
    std::vector<int> field_of_column;
    std::size_t empty_columns = 0;  // the header's empty cells at its end, not in field_of_column
    bool present[field_count] = {};
};

// The import under way.
struct import_run {
    const import_options& options;
    import_result result;
    header columns;
    std::string converted;  // a value's GBK form, reused from value to value
    // The numbers already taken, each with the line of the row that took it (0: the register).
    // Kept as copies: a row's record lives only while its row is read. A number is short
    // enough to stay inside its string, with no allocation of its own.
    std::unordered_map<std::string, std::size_t> numbers;
};

void add_fault(import_run& run, import_fault fault)
{
    ++run.result.fault_count;
    if (run.result.faults.size() < import_faults_kept)
        run.result.faults.push_back(std::move(fault));
}

import_fault fault_at(import_fault_kind kind, const csv_field& where)
{
    import_fault fault;
    fault.kind = kind;
    fault.line = where.line;
    fault.column = csv_column(where);
    fault.value = std::string(where.text.substr(0, value_bytes_kept));
    return fault;
}

import_fault field_fault(import_fault_kind kind, const csv_field& where, field f)
{
    import_fault fault = fault_at(kind, where);
    fault.has_field = true;
    fault.f = f;
    return fault;
}

// Reads the file's encoding into the result, and makes buffer the text to read from skip on:
// a UTF-16 file is read as its UTF-8 form. Returns false when the encoding is doubtful.
bool read_encoding(std::string& buffer, import_encoding forced, import_result& result, std::size_t& skip)
{
    encoding_choice choice = choose_file_encoding(buffer, forced);
    result.read_as = choice.encoding;
    result.guessed = choice.guessed;
    result.encoding = held_as(choice.encoding);
    skip = choice.mark_size;
    if (choice.encoding == file_encoding::utf16le || choice.encoding == file_encoding::utf16be) {
        std::string utf8;
        utf8.reserve(buffer.size() * 3 / 2);
        append_utf16_as_utf8(utf8, std::string_view(buffer).substr(skip), choice.encoding == file_encoding::utf16be);
        buffer.swap(utf8);
        skip = 0;
    }
    return !choice.doubtful;
}

// What a value's bytes show in one pass: white space or a control character, and whether every
// byte is ASCII.
struct value_bytes {
    bool space_or_control;
    bool ascii;
};

value_bytes look_at(std::string_view text)
{
    // In GBK the second byte of a character is 0x40 or above, in UTF-8 every byte of a
    // character beyond ASCII is 0x80 or above: a byte below 0x21 or 0x7F is such a character.
    // Without branches: ten million values are looked at, and a loop that stops at the first
    // such byte guesses wrong at the end of each.
    unsigned space_or_control = 0;
    unsigned any_high = 0;
    for (char c : text) {
        unsigned byte = static_cast<unsigned char>(c);
        space_or_control |= (byte <= 0x20) | (byte == 0x7F);
        any_high |= byte & 0x80;
    }
    return {space_or_control != 0, any_high == 0};
}

// Sets gbk to the GBK form of text, in the file's encoding (ascii: text is all ASCII, which
// both share). Returns false with why when text has none.
bool to_gbk(import_run& run, std::string_view text, bool ascii, std::string_view& gbk, import_fault_kind& why)
{
    if (ascii) {
        gbk = text;
        return true;
    }
    if (run.result.encoding == text_encoding::utf8) {
        run.converted.clear();
        if (!append_utf8_as_gbk_remembered(run.converted, text)) {
            why = is_valid_utf8(text) ? import_fault_kind::not_in_gbk : import_fault_kind::undecodable;
            return false;
        }
        gbk = run.converted;
        return true;
    }
    if (!is_gbk(text)) {
        why = import_fault_kind::undecodable;
        return false;
    }
    gbk = text;
    return true;
}

// Sets gbk to what field f is to hold for the cell's text. Returns false with why when the
// field cannot hold it.
bool stored_value(import_run& run, const csv_field& cell, field f, std::string_view& gbk, import_fault_kind& why)
{
    std::string_view text = remove_formula_guard(cell.text);
    if (cell.plain) {
        gbk = text;  // no white space or control character, and the same bytes in GBK
    } else {
        value_bytes bytes = look_at(text);
        if (bytes.space_or_control) {
            why = import_fault_kind::space_or_control;
            return false;
        }
        if (!to_gbk(run, text, bytes.ascii, gbk, why))
            return false;
    }
    if (gbk.size() > field_limit(f)) {
        why = import_fault_kind::too_long;
        return false;
    }
    return true;
}

// The field a header cell names, by its title or its name, or -1.
int field_named(import_run& run, std::string_view text)
{
    std::string_view gbk;
    import_fault_kind why;
    if (!to_gbk(run, text, is_ascii(text), gbk, why))
        return -1;
    for (int i = 0; i < field_count; ++i)
        if (gbk == column_title_gbk(field_at(i)) || gbk == field_name(field_at(i)))
            return i;
    return -1;
}

// The count of the cells at the end of the row that are empty, which a spreadsheet leaves where
// a column's title was removed.
std::size_t empty_cells_at_end(const std::vector<csv_field>& cells)
{
    std::size_t count = 0;
    while (count < cells.size() && cells[cells.size() - 1 - count].text.empty())
        ++count;
    return count;
}

void read_header(import_run& run, const std::vector<csv_field>& cells)
{
    run.columns.empty_columns = empty_cells_at_end(cells);
    for (std::size_t c = 0; c + run.columns.empty_columns < cells.size(); ++c) {
        const csv_field& cell = cells[c];
        int i = field_named(run, cell.text);
        if (i < 0) {
            add_fault(run, fault_at(import_fault_kind::unknown_column, cell));
        } else if (run.columns.present[i]) {
            add_fault(run, fault_at(import_fault_kind::repeated_column, cell));
            i = -1;
        } else {
            run.columns.present[i] = true;
        }
        run.columns.field_of_column.push_back(i);
    }
    if (!run.columns.present[static_cast<int>(field::num)]) {
        const char* row_start = cells.front().text.data();
        csv_field start{std::string_view(row_start, 0), true, cells.front().line, row_start, 1, run.result.encoding};
        add_fault(run, fault_at(import_fault_kind::missing_number_column, start));
    }
}

// Checks that the record's number is not taken, and takes it.
void take_number(import_run& run, const node& record, const csv_field& cell)
{
    if (run.options.replace)
        return;
    auto [taken, fresh] = run.numbers.emplace(std::string(field_text(record, field::num)), cell.line);
    if (fresh)
        return;
    import_fault fault =
        field_fault(taken->second == 0 ? import_fault_kind::number_in_register : import_fault_kind::number_repeated,
                    cell, field::num);
    fault.first_line = taken->second;
    add_fault(run, std::move(fault));
}

void fill_record(import_run& run, node& record, const std::vector<csv_field>& cells)
{
    // Absent columns give what Add gives: empty, and the damage not yet known.
    for (field f : damage_fields)
        if (!run.columns.present[static_cast<int>(f)])
            set_new_field(record, f, damage_not_yet_known);
    // A row may end where the named columns end, or go on through the empty ones.
    std::size_t columns = run.columns.field_of_column.size();
    std::size_t all_columns = columns + run.columns.empty_columns;
    if (cells.size() < columns || cells.size() > all_columns) {
        import_fault fault = fault_at(import_fault_kind::wrong_field_count,
                                      cells.size() > all_columns ? cells[all_columns] : cells.back());
        fault.value.clear();
        fault.fields_in_row = cells.size();
        fault.fields_in_header = cells.size() > all_columns ? all_columns : columns;
        add_fault(run, std::move(fault));
    }
    for (std::size_t i = columns; i < cells.size() && i < all_columns; ++i)
        if (!cells[i].text.empty())
            add_fault(run, fault_at(import_fault_kind::value_in_empty_column, cells[i]));
    for (std::size_t i = 0; i < cells.size() && i < columns; ++i) {
        int index = run.columns.field_of_column[i];
        if (index < 0)
            continue;
        field f = field_at(index);
        std::string_view gbk;
        import_fault_kind why;
        if (f == field::num && cells[i].text.empty()) {
            add_fault(run, field_fault(import_fault_kind::empty_number, cells[i], f));
        } else if (!stored_value(run, cells[i], f, gbk, why)) {
            add_fault(run, field_fault(why, cells[i], f));
        } else {
            set_new_field(record, f, gbk);
            if (f == field::num)
                take_number(run, record, cells[i]);
        }
    }
}

// Takes the register's numbers, so that a row repeating one is found.
void take_register_numbers(import_run& run, const record_list* head)
{
    if (run.options.replace)
        return;
    walk(head, [&](const node& record) { run.numbers.emplace(std::string(field_text(record, field::num)), 0); });
}

// Reads the rows after the header, and hands each row's record to take while the file has no
// fault. Returns false when take stopped the import.
bool read_rows(import_run& run, csv_reader& reader, const std::function<bool(const node&)>& take)
{
    std::vector<csv_field> cells;
    for (;;) {
        csv_read got = read_csv_row(reader, cells);
        if (got == csv_read::end)
            return true;
        if (got == csv_read::unterminated_quote) {
            add_fault(run, fault_at(import_fault_kind::unterminated_quote, cells.back()));
            return true;
        }
        if (cells.size() == empty_cells_at_end(cells))
            continue;  // an empty line, or a row of empty fields
        node record{};
        fill_record(run, record, cells);
        ++run.result.count;
        if (run.result.fault_count == 0 && !take(record))
            return false;
    }
}

}  // namespace

import_result import_csv_each(std::string& buffer, const record_list* head, const import_options& options,
                              const std::function<bool(const node&)>& take)
{
    import_run run{options, {}, {}, {}, {}};
    std::size_t skip = 0;
    if (!read_encoding(buffer, options.encoding, run.result, skip)) {
        run.result.status = import_status::doubtful_encoding;
        return std::move(run.result);
    }
    csv_reader reader = start_csv(buffer, skip, run.result.encoding, csv_separator(buffer, skip));

    std::vector<csv_field> cells;
    csv_read got = read_csv_row(reader, cells);
    if (got == csv_read::unterminated_quote) {
        add_fault(run, fault_at(import_fault_kind::unterminated_quote, cells.back()));
    } else if (cells.empty()) {
        add_fault(run, fault_at(import_fault_kind::no_header, {{}, true, 1, nullptr, 1, run.result.encoding}));
    } else {
        read_header(run, cells);
        take_register_numbers(run, head);
        if (!read_rows(run, reader, take))
            run.result.status = import_status::stopped;
    }

    if (run.result.status == import_status::ok && run.result.fault_count > 0)
        run.result.status = import_status::faults;
    if (run.result.status != import_status::ok)
        run.result.count = 0;
    return std::move(run.result);
}

import_result import_csv(std::string& buffer, const record_list* head, const import_options& options)
{
    record_list made_records;
    import_result result = import_csv_each(buffer, head, options, [&](const node& made) {
        node* record = new_record(&made_records);
        if (record == nullptr)
            return false;
        std::memcpy(record, &made, record_size);
        append(&made_records, record);
        return true;
    });
    if (result.status == import_status::stopped)
        result.status = import_status::out_of_memory;
    if (result.status == import_status::ok)
        result.records = std::move(made_records);
    else
        release_records(&made_records);
    return result;
}
