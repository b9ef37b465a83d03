// Writing the register as CSV or JSON.
#include "exchange/export.h"

#include "exchange/columns.h"
#include "exchange/csv.h"
#include "exchange/json.h"

namespace {

bool writes_utf8(const export_state& state)
{
    return state.options.format == export_format::json || state.options.encoding == text_encoding::utf8;
}

// The field's text in the output's encoding. GBK output takes the stored bytes unchanged;
// UTF-8 output converts them, and a field that is not valid GBK is noted in the state's faults.
std::string_view output_text(export_state& state, const node& record, field f)
{
    std::string_view stored = field_text(record, f);
    if (!writes_utf8(state) || is_ascii(stored))
        return stored;
    state.converted.clear();
    if (!append_gbk_as_utf8(state.converted, stored))
        state.faults.push_back({std::string(field_text(record, field::num)), f});
    return state.converted;
}

} // namespace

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

void export_record(export_state& state, const node& record, std::string& out)
{
    if (state.options.format == export_format::json) {
        begin_json_object(out, state.records == 0);
        for (int i = 0; i < field_count; ++i)
            append_json_member(out, i == 0, field_name(field_at(i)), output_text(state, record, field_at(i)));
        end_json_object(out);
    } else {
        for (int i = 0; i < field_count; ++i) {
            if (i > 0)
                out += csv_field_separator;
            append_csv_value(out, output_text(state, record, field_at(i)));
        }
        out += csv_row_end;
    }
    ++state.records;
}

void export_end(export_state& state, std::string& out)
{
    if (state.options.format == export_format::json)
        end_json_array(out);
}

std::vector<export_fault> export_register(const node* head, const export_options& options, std::string& out)
{
    out.clear();
    export_state state = start_export(options);
    export_begin(state, out);
    walk(head, [&](const node& record) { export_record(state, record, out); });
    export_end(state, out);
    return std::move(state.faults);
}
