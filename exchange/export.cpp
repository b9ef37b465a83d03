// Writing the register as CSV or JSON.
#include "exchange/export.h"

#include "exchange/columns.h"
#include "exchange/csv.h"
#include "text/json.h"
#include "text/gbk_characters.h"

#include <algorithm>

namespace {

bool writes_utf8(const export_state& state)
{
    return state.options.format == export_format::json || state.options.encoding == text_encoding::utf8;
}

// The room the UTF-8 form of the largest field needs.
constexpr std::size_t largest_utf8_field()
{
    std::size_t largest = 0;
    for (const field_shape& shape : record_fields)
        largest = shape.place.capacity > largest ? shape.place.capacity : largest;
    return utf8_room(largest);
}

// The field's text as UTF-8, converted into room (largest_utf8_field bytes) unless it is ASCII;
// a field that is not valid GBK is noted in faults.
std::string_view utf8_text(std::vector<export_fault>& faults, const node& record, field f, char* room)
{
    std::string_view stored = field_text(record, f);
    if (is_ascii(stored))
        return stored;
    bool whole;
    char* end = put_as_utf8(stored, room, whole);
    if (!whole)
        faults.push_back({std::string(field_text(record, field::num)), f});
    return std::string_view(room, static_cast<std::size_t>(end - room));
}

// The field's text in the output's encoding. GBK output takes the stored bytes unchanged;
// UTF-8 output converts them into room, as a field that is not plain is seldom ASCII: one pass
// fewer over it than utf8_text's (an export of a million devices took 0.117 s of CPU against
// 0.130 s, medians of eleven runs).
std::string_view output_text(export_state& state, const node& record, field f, char* room)
{
    std::string_view stored = field_text(record, f);
    if (!writes_utf8(state))
        return stored;
    bool whole;
    char* end = put_as_utf8(stored, room, whole);
    if (!whole)
        state.faults.push_back({std::string(field_text(record, field::num)), f});
    return std::string_view(room, static_cast<std::size_t>(end - room));
}

// The most bytes a record's CSV row takes: each field at most its room once converted, with
// separators and row end, and room for a field's word copies past its end.
constexpr std::size_t csv_row_room()
{
    std::size_t room = csv_row_end.size() + sizeof(byte_word);
    for (const field_shape& shape : record_fields)
        room += csv_field_room(utf8_bytes_per_gbk_byte * shape.place.capacity) + csv_field_separator.size();
    return room;
}

// The length of the field's text when it is plain (marks_not_plain), else 0 with plain false.
// Found eight bytes at a time in one pass: the first byte that is not plain ends a plain text
// when it is the terminator (or the slot ends first). Reads up to seven bytes past the slot, as
// field_text does.
std::size_t plain_length(const node& record, field f, bool& plain)
{
    field_slot s = slot(const_cast<node&>(record), f);
    for (std::size_t at = 0; at < s.capacity; at += sizeof(byte_word)) {
        byte_word others = marks_not_plain(load_word(s.bytes + at));
        if (others != 0) {
            std::size_t length = at + first_marked(others);
            plain = length >= s.capacity || s.bytes[length] == '\0';
            return plain ? std::min(length, s.capacity) : 0;
        }
    }
    plain = true;
    return s.capacity;
}

// A CSV row, composed in place and appended once: an append for each field and separator, and
// a copy of each converted field, would cost more than the fields themselves. A plain field
// that needs no guard, seven in ten of a register's, is copied from its slot a word at a time;
// only the others are converted and quoted as they need (bench/README.md has the figures).
void export_csv_row(export_state& state, const node& record, std::string& out)
{
    char row[csv_row_room()];
    char converted[largest_utf8_field()];
    char* at = row;
    // Unrolled, so that each field has branches of its own: whether a field is plain is much the
    // same from row to row, which the processor then learns field by field.
#pragma GCC unroll 10
    for (int i = 0; i < field_count; ++i) {
        if (i > 0)
            at = std::copy(csv_field_separator.begin(), csv_field_separator.end(), at);
        field f = field_at(i);
        bool plain;
        std::size_t length = plain_length(record, f, plain);
        const char* bytes = slot(const_cast<node&>(record), f).bytes;
        if (plain && !needs_formula_guard(std::string_view(bytes, length))) {
            copy_in_words(at, bytes, length);
            at += length;
        } else {
            at = write_csv_value(at, output_text(state, record, f, converted));
        }
    }
    at = std::copy(csv_row_end.begin(), csv_row_end.end(), at);
    out.append(row, static_cast<std::size_t>(at - row));
}

}  // namespace

export_state start_export(const export_options& options)
{
    export_state state;
    state.options = options;
    return state;
}

void export_begin(export_state& state, std::string& out)
{
    if (state.options.format == export_format::json) {
        begin_json_array(out);
        return;
    }
    bool utf8 = state.options.encoding == text_encoding::utf8;
    if (utf8)
        out += utf8_byte_order_mark;
    for (int i = 0; i < field_count; ++i) {
        if (i > 0)
            out += csv_field_separator;
        append_csv_field(out, utf8 ? column_title(field_at(i)) : column_title_gbk(field_at(i)));
    }
    out += csv_row_end;
}

void append_record_members(const node& record, std::vector<export_fault>& faults, std::string& out)
{
    char converted[largest_utf8_field()];
    for (int i = 0; i < field_count; ++i)
        append_json_member(out, i == 0, field_name(field_at(i)), utf8_text(faults, record, field_at(i), converted));
}

void export_record(export_state& state, const node& record, std::string& out)
{
    if (state.options.format == export_format::json) {
        begin_json_object(out, state.records == 0);
        append_record_members(record, state.faults, out);
        end_json_object(out);
    } else {
        export_csv_row(state, record, out);
    }
    ++state.records;
}

void export_end(export_state& state, std::string& out)
{
    if (state.options.format == export_format::json)
        end_json_array(out);
}
