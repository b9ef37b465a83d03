// Writing the history as a table, CSV or JSON.
#include "exchange/history.h"

#include "exchange/columns.h"
#include "exchange/csv.h"
#include "text/json.h"
#include "text/time_text.h"
#include "text/utf8.h"
#include "text/gbk_characters.h"
#include "system/encoding.h"
#include "ui/text.h"

#include <algorithm>
#include <cstring>

namespace {

// ----- What a line says -------------------------------------------------------------------

// The columns of the table and of CSV, in order.
const char* const line_titles[] = {"时间", "用户", "操作", "位置", "设备编号", "字段", "原值", "新值"};
constexpr int line_columns = history_columns;
static_assert(sizeof line_titles / sizeof line_titles[0] == line_columns, "a title for each column");

// The name of each op in the table and CSV, in the order of change_op.
const char* const op_titles[] = {"添加", "修改", "破损处理", "导入", "替换", "外部修改", "清点"};
static_assert(sizeof op_titles / sizeof op_titles[0] ==
                  static_cast<int>(change_op::scan) - static_cast<int>(change_op::add) + 1,
              "a title for each op");

// What a scan's line says in 新值 for a number the register did not hold.
constexpr const char* unknown_number_title = "未登记的编号";

// What a damaged piece of the past shows in place of an op: in the table and CSV, and in JSON.
constexpr const char* damaged_title = "已损坏";
constexpr const char* damaged_word = "damaged";

bool is_damaged(const past_change& t)
{
    return t.damaged;
}

// The name of the transaction's op in the table and CSV (UTF-8).
const char* op_title(const past_change& t)
{
    return is_damaged(t) ? damaged_title : op_titles[static_cast<int>(t.op) - static_cast<int>(change_op::add)];
}

// What stands in 字段 for a change known only by its sizes (an outside change of a data file).
constexpr const char* size_title = "文件大小";

// A size as such a change's line shows it.
std::string size_text(std::uint64_t bytes)
{
    return std::to_string(bytes) + " 字节";
}

// One line, before it is written in the format's encoding: text is GBK where the record holds it
// (the values and the number), UTF-8 elsewhere.
struct line_text {
    std::string time;
    std::string_view user;  // UTF-8
    const char* op;         // UTF-8
    std::string position;
    std::string_view number;       // GBK
    std::string_view field_title;  // UTF-8
    const char* own_title;         // UTF-8: a change's known by its sizes or a damaged entry's, not a field's
    std::string_view before;       // GBK, or UTF-8 for a size
    std::string_view after;
    bool values_are_utf8;
    field f;
};

// A record image as a record, its missing bytes zero.
node record_of(const record_image& image)
{
    node record{};
    std::memcpy(&record, image.bytes, image.present ? image.length : 0);
    return record;
}

// Calls write for each line of the entry: one per field that changed its text (every field
// given, for a record added; every field held, for one removed), whatever its op, another
// program's included; or one with the sizes for a change that holds no record of its own.
template <typename Write>
void each_line(const history_entry& entry, Write write)
{
    const past_change& t = *entry.change;
    line_text line{};
    line.op = op_title(t);
    if (is_damaged(t)) {
        // Nothing of it is known: which transaction it was, when, by whom.
        line.own_title = "";
        line.values_are_utf8 = true;
        write(line);
        return;
    }
    line.time = time_text(t.time, time_style::to_the_second);
    line.user = t.user;
    if (t.op == change_op::scan) {
        // A device it marked, or a number the register did not hold; no field changed.
        line.position = entry.record.position == 0 ? "" : std::to_string(entry.record.position);
        line.number = t.number;
        line.own_title = "";
        line.after = entry.record.position == 0 ? unknown_number_title : "";
        line.values_are_utf8 = true;
        write(line);
        return;
    }
    if (!is_touched_position(entry.record)) {
        std::string before = size_text(t.size_before), after = size_text(t.size_after);
        line.field_title = size_title;
        line.own_title = size_title;
        line.before = before;
        line.after = after;
        line.values_are_utf8 = true;
        write(line);
        return;
    }
    const past_record& r = entry.record;
    node before = record_of(r.before), after = record_of(r.after);
    line.position = std::to_string(r.position);
    line.number = field_text(r.after.present ? after : before, field::num);
    for (int i = 0; i < field_count; ++i) {
        field f = field_at(i);
        std::string_view old_text = r.before.present ? field_text(before, f) : std::string_view();
        std::string_view new_text = r.after.present ? field_text(after, f) : std::string_view();
        if (old_text == new_text)
            continue;
        line.field_title = column_title(f);
        line.before = old_text;
        line.after = new_text;
        line.f = f;
        write(line);
    }
}

// ----- The table --------------------------------------------------------------------------

// The GBK form of UTF-8 text, each character GBK lacks (and each byte no UTF-8 character
// starts) shown as "?".
std::string gbk_of(std::string_view utf8)
{
    std::string out;
    if (utf8_to_gbk(utf8, out))
        return out;
    out.clear();
    std::string character;
    while (!utf8.empty()) {
        std::size_t length = std::max<std::size_t>(utf8_sequence_length(utf8), 1);
        out += utf8_to_gbk(utf8.substr(0, length), character) ? character : "?";
        utf8.remove_prefix(length);
    }
    return out;
}

constexpr char unshowable_mark = '?';
constexpr std::string_view column_gap = "  ";

// The time as the table writes it takes the same columns on every line.
const int time_width = static_cast<int>(time_text(0, time_style::to_the_second).size());

// The widest title 字段 shows: a column's, or the sizes'.
int widest_field_title()
{
    int widest = display_width(gbk(size_title));
    for (int i = 0; i < field_count; ++i)
        widest = std::max(widest, display_width(column_title_gbk(field_at(i))));
    return widest;
}

// The widest name 操作 shows.
int widest_op_title()
{
    int widest = display_width(gbk(damaged_title));
    for (const char* title : op_titles)
        widest = std::max(widest, display_width(gbk(title)));
    return widest;
}

// The widest value a field holds: its capacity less the terminator.
int widest_value()
{
    std::size_t widest = 0;
    for (int i = 0; i < field_count; ++i)
        widest = std::max(widest, field_limit(field_at(i)));
    return static_cast<int>(widest);
}

// The columns each of the table's columns takes, the last none (it is not padded).
void set_table_widths(history_writer& w, int user_width, int position_width)
{
    const int contents[line_columns] = {time_width,
                                        user_width,
                                        widest_op_title(),
                                        position_width,
                                        static_cast<int>(field_limit(field::num)),
                                        widest_field_title(),
                                        widest_value(),
                                        0};
    for (int i = 0; i < line_columns; ++i)
        w.widths[i] = i + 1 == line_columns ? 0 : std::max(contents[i], display_width(gbk(line_titles[i])));
}

// Appends the GBK cell, its control characters shown as marks, padded to width columns.
void append_cell(std::string& out, std::string_view gbk_text, int width, bool last)
{
    std::string kept;
    shown_text shown = showable_text(gbk_text, unshowable_mark, kept);
    out += shown.text;
    if (!last)
        out.append(static_cast<std::size_t>(std::max(width - shown.width, 0)) + column_gap.size(), ' ');
}

// Appends one line of GBK cells, with no spaces at its end.
void append_table_line(const history_writer& w, std::string& out, const std::string_view (&cells)[line_columns])
{
    for (int i = 0; i < line_columns; ++i)
        append_cell(out, cells[i], w.widths[i], i + 1 == line_columns);
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    out += '\n';
}

// Appends the line as a row of the table, in GBK.
void append_table_row(const history_writer& w, const line_text& line, std::string& out)
{
    std::string user = gbk_of(line.user);
    // The title's GBK form, converted once for the run.
    std::string_view title = line.values_are_utf8 ? gbk(line.own_title) : column_title_gbk(line.f);
    std::string before = line.values_are_utf8 ? gbk_of(line.before) : std::string(line.before);
    std::string after = line.values_are_utf8 ? gbk_of(line.after) : std::string(line.after);
    const std::string_view cells[line_columns] = {line.time,   user,  gbk(line.op), line.position,
                                                  line.number, title, before,       after};
    append_table_line(w, out, cells);
}

// ----- CSV --------------------------------------------------------------------------------

// The UTF-8 of a GBK value, noting a field that is not valid GBK.
std::string csv_text(history_writer& w, const line_text& line, std::string_view value)
{
    if (line.values_are_utf8)
        return std::string(value);
    std::string utf8;
    if (!append_as_utf8(utf8, value))
        w.faults.push_back({std::string(line.number), line.f});
    return utf8;
}

// Appends the line as a CSV row in UTF-8, each value guarded as the export guards it.
void append_csv_row(history_writer& w, const line_text& line, std::string& out)
{
    std::string number;
    append_as_utf8(number, line.number);
    const std::string cells[line_columns] = {line.time,
                                             std::string(line.user),
                                             line.op,
                                             line.position,
                                             number,
                                             std::string(line.field_title),
                                             csv_text(w, line, line.before),
                                             csv_text(w, line, line.after)};
    append_csv_value_row(out, cells, line_columns);
}

// ----- JSON -------------------------------------------------------------------------------

// Appends the member key: the image as the export's object, or null when there is none.
void append_json_image(history_writer& w, const char* key, const record_image& image, std::string& out)
{
    out += ',';
    append_json_string(out, key);
    out += ':';
    if (!image.present) {
        out += "null";
        return;
    }
    out += '{';
    append_record_members(record_of(image), w.faults, out);
    out += '}';
}

// Appends the entry's object on a line of its own.
void append_json_entry(history_writer& w, const history_entry& entry, std::string& out)
{
    const past_change& t = *entry.change;
    begin_json_object(out, w.entries == 0);
    if (is_damaged(t)) {
        // Nothing of it is known but that it was there.
        out += "\"seq\":null,\"time\":null,\"user\":null,";
        append_json_member(out, true, "op", damaged_word);
        out += ",\"position\":null,\"before\":null,\"after\":null";
        end_json_object(out);
        return;
    }
    // A scan is no change of the register: it has no number among the changes, but the device
    // number it read.
    out += "\"seq\":" + (t.op == change_op::scan ? std::string("null") : std::to_string(t.seq)) + ",";
    append_json_member(out, true, "time", time_text(t.time, time_style::exact));
    append_json_member(out, false, "user", valid_utf8_text(t.user));
    append_json_member(out, false, "op", op_word(t.op));
    out += ",\"position\":";
    out += is_touched_position(entry.record) ? std::to_string(entry.record.position) : "null";
    if (t.op == change_op::scan) {
        std::string number;
        if (!append_as_utf8(number, t.number))
            w.faults.push_back({t.number, field::num});
        append_json_member(out, false, "number", number);
    }
    append_json_image(w, "before", entry.record.before, out);
    append_json_image(w, "after", entry.record.after, out);
    end_json_object(out);
}

// The digits of the largest position any transaction could touch: one past its longest file.
int position_digits(const std::vector<past_change>& happened)
{
    std::uint64_t largest = 0;
    for (const past_change& t : happened)
        largest = std::max({largest, t.size_before, t.size_after});
    return static_cast<int>(std::to_string(largest / record_size + 1).size());
}

// The display columns of the widest user name among the transactions, in GBK.
int widest_user(const std::vector<past_change>& happened)
{
    int widest = 0;
    for (const past_change& t : happened)
        widest = std::max(widest, display_width(gbk_of(t.user)));
    return widest;
}

}  // namespace

history_writer start_history(history_format format, const std::vector<past_change>& happened)
{
    history_writer w;
    w.format = format;
    if (format == history_format::table)
        set_table_widths(w, widest_user(happened), position_digits(happened));
    return w;
}

void history_begin(history_writer& w, std::string& out)
{
    switch (w.format) {
    case history_format::table: {
        std::string_view cells[line_columns];
        for (int i = 0; i < line_columns; ++i)
            cells[i] = gbk(line_titles[i]);
        append_table_line(w, out, cells);
        return;
    }
    case history_format::csv:
        out += utf8_byte_order_mark;
        append_csv_title_row(out, line_titles, line_columns);
        return;
    case history_format::json:
        begin_json_array(out);
        return;
    }
}

void history_entry_text(history_writer& w, const history_entry& entry, std::string& out)
{
    if (w.format == history_format::json)
        append_json_entry(w, entry, out);
    else
        each_line(entry, [&](const line_text& line) {
            if (w.format == history_format::table)
                append_table_row(w, line, out);
            else
                append_csv_row(w, line, out);
        });
    ++w.entries;
}

void history_end(history_writer& w, std::string& out)
{
    if (w.format == history_format::json)
        end_json_array(out);
}
