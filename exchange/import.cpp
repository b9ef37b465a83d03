// Reading a CSV file into new records.
#include "exchange/import.h"

#include "exchange/columns.h"
#include "exchange/csv.h"
#include "exchange/file_encoding.h"
#include "records/damage.h"
#include "system/platform.h"
#include "text/gbk_characters.h"
#include "text/utf8_to_gbk_remembered.h"

#include <algorithm>
#include <cstring>
#include <functional>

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

// ----- The numbers taken ---------------------------------------------------------------------
// Each number an import has met, with the line of the row that took it (0: the register), in an
// open-addressing table of fixed slots sized once for the rows the file can hold: with a string
// and an allocation per number, a million numbers took 71 MB and 0.7 s of CPU, in an import of
// 1.5 s; in the slots they take 48 MB and 0.25 s, most of it waiting for the slots to be read
// (bench/README.md).

constexpr std::size_t number_capacity = sizeof node::num;

// One number and the line that took it; an all-zero text is an empty slot (no row's number is
// empty, and the register's empty ones are not taken).
struct taken_number {
    char text[number_capacity];
    std::size_t line;
};

struct number_table {
    std::vector<taken_number> slots;  // a power of two of them, at most half of them taken
    std::size_t taken = 0;
};

// The text of a number as a slot keeps it: its bytes, then zeros.
taken_number slot_text(std::string_view number)
{
    taken_number key{};
    std::memcpy(key.text, number.data(), number.size());
    return key;
}

std::size_t number_hash(const taken_number& key)
{
    std::uint64_t low = 0;
    std::uint16_t high = 0;
    std::memcpy(&low, key.text, 8);
    std::memcpy(&high, key.text + 8, 2);
    // Every byte of the text reaches the low bits that pick the slot.
    std::uint64_t h = (low ^ (std::uint64_t{high} << 32)) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

// The slot that holds key, or the empty one where it would go.
taken_number& slot_of(number_table& table, const taken_number& key)
{
    std::size_t mask = table.slots.size() - 1;
    for (std::size_t i = number_hash(key) & mask;; i = (i + 1) & mask) {
        taken_number& slot = table.slots[i];
        if (slot.text[0] == 0 || std::memcmp(slot.text, key.text, number_capacity) == 0)
            return slot;
    }
}

// Asks for the slot of number (not empty) to be brought into the cache, ahead of its take.
void prefetch_number(const number_table& table, std::string_view number)
{
    if (!table.slots.empty())
        __builtin_prefetch(&table.slots[number_hash(slot_text(number)) & (table.slots.size() - 1)]);
}

// Makes room for count numbers in all, moving those taken.
void reserve_numbers(number_table& table, std::size_t count)
{
    std::size_t size = 16;
    while (size < 2 * count)
        size *= 2;
    if (size <= table.slots.size())
        return;
    std::vector<taken_number> old;
    old.reserve(size);
    // A million numbers' slots lie over 48 MB, read at random: in large pages an import of a
    // million devices took 0.05 s less (bench/README.md).
    advise_large_pages(old.data(), size * sizeof(taken_number));
    old.resize(size);
    old.swap(table.slots);
    for (const taken_number& n : old)
        if (n.text[0] != 0)
            slot_of(table, n) = n;
}

// Takes number (not empty) for line. Returns true when it was free; else false, with first_line
// the line that took it (0: the register).
bool take_number_at(number_table& table, std::string_view number, std::size_t line, std::size_t& first_line)
{
    if (2 * (table.taken + 1) > table.slots.size())
        reserve_numbers(table, table.taken + 1);
    taken_number key = slot_text(number);
    taken_number& slot = slot_of(table, key);
    if (slot.text[0] != 0) {
        first_line = slot.line;
        return false;
    }
    key.line = line;
    slot = key;
    ++table.taken;
    return true;
}

// The import under way.
struct import_run {
    const import_options& options;
    import_result result;
    header columns;
    std::string converted;  // a value's GBK form, reused from value to value
    // The numbers already taken: copies, as a row's record lives only while its row is read.
    number_table numbers;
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

// A row read into its record, whose number is taken only once the next row is read: its slot,
// asked for as the row was filled, is in the cache by then. Taken at once, a million numbers
// took 0.12 s of CPU more (bench/README.md).
struct filled_row {
    node record{};
    bool has_number = false;  // a number to take, in this cell, its fault going at fault_index
    csv_field number_cell{};
    std::size_t fault_index = 0;
};

// Notes the row's number, in its record, to be taken by take_number.
void note_number(import_run& run, filled_row& row, const csv_field& cell)
{
    if (run.options.replace)
        return;
    row.has_number = true;
    row.number_cell = cell;
    row.fault_index = run.result.faults.size();
    prefetch_number(run.numbers, field_text(row.record, field::num));
}

// Checks that the row's number is not taken, and takes it. A fault goes where it would have gone
// had it been found as the row was filled: before those of the fields after the number.
void take_number(import_run& run, const filled_row& row)
{
    std::size_t first_line = 0;
    if (!row.has_number ||
        take_number_at(run.numbers, field_text(row.record, field::num), row.number_cell.line, first_line))
        return;
    import_fault fault =
        field_fault(first_line == 0 ? import_fault_kind::number_in_register : import_fault_kind::number_repeated,
                    row.number_cell, field::num);
    fault.first_line = first_line;
    ++run.result.fault_count;
    std::vector<import_fault>& kept = run.result.faults;
    if (row.fault_index >= import_faults_kept)
        return;
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(row.fault_index), std::move(fault));
    if (kept.size() > import_faults_kept)
        kept.pop_back();
}

void fill_record(import_run& run, filled_row& row, const std::vector<csv_field>& cells)
{
    node& record = row.record;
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
                note_number(run, row, cells[i]);
        }
    }
}

// Takes the register's numbers, so that a row repeating one is found, with room for a number
// on each line of the text from rows on.
void take_register_numbers(import_run& run, const record_list* head, std::string_view rows)
{
    if (run.options.replace)
        return;
    reserve_numbers(run.numbers,
                    record_count(head) + static_cast<std::size_t>(std::count(rows.begin(), rows.end(), '\n')) + 1);
    std::size_t ignored = 0;
    walk(head, [&](const node& record) {
        std::string_view number = field_text(record, field::num);
        if (!number.empty())
            take_number_at(run.numbers, number, 0, ignored);
    });
}

// Reads the rows after the header, and hands each row's record to take while the file has no
// fault. Returns false when take stopped the import.
bool read_rows(import_run& run, csv_reader& reader, const std::function<bool(const node&)>& take)
{
    std::vector<csv_field> cells;
    filled_row row;
    bool filled = false;  // row holds the row before, its number not yet taken
    for (;;) {
        csv_read got = read_csv_row(reader, cells);
        if (filled) {
            filled = false;
            take_number(run, row);
            if (run.result.fault_count == 0 && !take(row.record))
                return false;
        }
        if (got == csv_read::end)
            return true;
        if (got == csv_read::unterminated_quote) {
            add_fault(run, fault_at(import_fault_kind::unterminated_quote, cells.back()));
            return true;
        }
        if (cells.size() == empty_cells_at_end(cells))
            continue;  // an empty line, or a row of empty fields
        row = filled_row{};
        fill_record(run, row, cells);
        ++run.result.count;
        filled = true;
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
        take_register_numbers(run, head, std::string_view(reader.at, static_cast<std::size_t>(reader.end - reader.at)));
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
