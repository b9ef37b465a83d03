// Writing a stocktake's state as a table, CSV or JSON.
#include "exchange/stocktake_status.h"

#include "exchange/columns.h"
#include "exchange/csv.h"
#include "text/json.h"
#include "text/time_text.h"
#include "text/gbk_characters.h"
#include "system/encoding.h"
#include "ui/text.h"

#include <algorithm>

namespace {

constexpr int status_columns = 8;

// The columns' titles (UTF-8); those of the four fields are the fields' own.
const char* const state_title = "状态";
const char* const position_title = "位置";
const char* const time_title = "清点时间";
const char* const user_title = "清点用户";
constexpr field shown_fields[] = {field::num, field::name, field::kind, field::scrapped};

// What 状态 says, and JSON's state.
const char* state_text(stocktake_state state)
{
    switch (state) {
    case stocktake_state::seen:
        return "已清点";
    case stocktake_state::not_seen:
        return "未清点";
    case stocktake_state::unknown:
        return "未登记";
    }
    return "";
}

const char* state_word(stocktake_state state)
{
    switch (state) {
    case stocktake_state::seen:
        return "seen";
    case stocktake_state::not_seen:
        return "not_seen";
    case stocktake_state::unknown:
        return "unknown";
    }
    return "";
}

bool has_time(const stocktake_line& line)
{
    return line.state != stocktake_state::not_seen;
}

// The widest 状态 says.
int widest_state()
{
    int widest = display_width(gbk(state_title));
    for (stocktake_state s : {stocktake_state::seen, stocktake_state::not_seen, stocktake_state::unknown})
        widest = std::max(widest, display_width(gbk(state_text(s))));
    return widest;
}

// The columns each column of the table takes, the last none.
void table_widths(const stocktake_status_writer& w, int (&widths)[status_columns])
{
    widths[0] = widest_state();
    widths[1] = std::max(w.position_width, display_width(gbk(position_title)));
    for (int i = 0; i < 4; ++i)
        widths[2 + i] =
            std::max(static_cast<int>(field_limit(shown_fields[i])), display_width(column_title_gbk(shown_fields[i])));
    widths[6] =
        std::max(static_cast<int>(time_text(0, time_style::to_the_second).size()), display_width(gbk(time_title)));
    widths[7] = 0;
}

// Appends one row of GBK cells, padded, with no spaces at its end; control characters shown as "?".
void append_table_row(const stocktake_status_writer& w, const std::string_view (&cells)[status_columns],
                      std::string& out)
{
    int widths[status_columns];
    table_widths(w, widths);
    for (int i = 0; i < status_columns; ++i) {
        std::string kept;
        shown_text shown = showable_text(cells[i], '?', kept);
        out += shown.text;
        if (i + 1 < status_columns)
            out.append(static_cast<std::size_t>(std::max(widths[i] - shown.width, 0)) + 2, ' ');
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    out += '\n';
}

// The GBK form of UTF-8 text, "?" for what GBK lacks.
std::string gbk_or_marks(std::string_view utf8)
{
    std::string out;
    if (utf8_to_gbk(utf8, out))
        return out;
    out.clear();
    for (char c : utf8)
        if (static_cast<unsigned char>(c) < 0x80)
            out += c;
        else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            out += '?';
    return out;
}

// The UTF-8 of a field, noting one that is not valid GBK.
std::string field_utf8(stocktake_status_writer& w, const stocktake_line& line, field f)
{
    std::string utf8;
    if (!append_as_utf8(utf8, field_text(line.record, f)))
        w.faults.push_back({std::string(field_text(line.record, field::num)), f});
    return utf8;
}

}  // namespace

stocktake_status_writer start_stocktake_status(history_format format, std::uint64_t device_count)
{
    stocktake_status_writer w;
    w.format = format;
    w.position_width = static_cast<int>(std::to_string(device_count).size());
    return w;
}

void stocktake_status_begin(stocktake_status_writer& w, std::string& out)
{
    const char* titles[status_columns] = {state_title,
                                          position_title,
                                          record_fields[static_cast<int>(shown_fields[0])].title,
                                          record_fields[static_cast<int>(shown_fields[1])].title,
                                          record_fields[static_cast<int>(shown_fields[2])].title,
                                          record_fields[static_cast<int>(shown_fields[3])].title,
                                          time_title,
                                          user_title};
    switch (w.format) {
    case history_format::table: {
        std::string_view cells[status_columns];
        for (int i = 0; i < status_columns; ++i)
            cells[i] = gbk(titles[i]);
        append_table_row(w, cells, out);
        return;
    }
    case history_format::csv:
        out += utf8_byte_order_mark;
        append_csv_title_row(out, titles, status_columns);
        return;
    case history_format::json:
        begin_json_array(out);
        return;
    }
}

void stocktake_status_line(stocktake_status_writer& w, const stocktake_line& line, std::string& out)
{
    std::string position = line.state == stocktake_state::unknown ? "" : std::to_string(line.position);
    std::string when = has_time(line) ? time_text(line.time, time_style::to_the_second) : "";
    switch (w.format) {
    case history_format::table: {
        std::string user = gbk_or_marks(line.user);
        std::string_view cells[status_columns] = {gbk(state_text(line.state)),
                                                  position,
                                                  field_text(line.record, shown_fields[0]),
                                                  field_text(line.record, shown_fields[1]),
                                                  field_text(line.record, shown_fields[2]),
                                                  field_text(line.record, shown_fields[3]),
                                                  when,
                                                  user};
        append_table_row(w, cells, out);
        break;
    }
    case history_format::csv: {
        const std::string cells[status_columns] = {state_text(line.state),
                                                   position,
                                                   field_utf8(w, line, shown_fields[0]),
                                                   field_utf8(w, line, shown_fields[1]),
                                                   field_utf8(w, line, shown_fields[2]),
                                                   field_utf8(w, line, shown_fields[3]),
                                                   when,
                                                   has_time(line) ? line.user : ""};
        append_csv_value_row(out, cells, status_columns);
        break;
    }
    case history_format::json: {
        begin_json_object(out, w.lines == 0);
        append_json_member(out, true, "state", state_word(line.state));
        out += ",\"position\":" + (position.empty() ? std::string("null") : position);
        out += ",\"time\":";
        if (has_time(line))
            append_json_string(out, time_text(line.time, time_style::exact));
        else
            out += "null";
        out += ",\"user\":";
        if (has_time(line))
            append_json_string(out, line.user);
        else
            out += "null";
        if (line.state == stocktake_state::unknown) {
            append_json_member(out, false, field_name(field::num), field_utf8(w, line, field::num));
        } else {
            out += ',';
            append_record_members(line.record, w.faults, out);
        }
        end_json_object(out);
        break;
    }
    }
    ++w.lines;
}

void stocktake_status_end(stocktake_status_writer& w, std::string& out)
{
    if (w.format == history_format::json)
        end_json_array(out);
}
