// The report as one HTML page: its CSS and its charts (SVG) inline, no script and nothing
// fetched, readable on a screen and printed on A4.
#include "documents/report.h"

#include "documents/report_text.h"

#include <algorithm>
#include <cstdio>

namespace {

// ----- HTML text ---------------------------------------------------------------------------------

// Appends UTF-8 text escaped for an element's content or an attribute's value.
void append_escaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            // A control character has no place in a page: it is shown as the replacement mark.
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                out += "\xEF\xBF\xBD";
            else
                out += c;
        }
    }
}

// A cell of a table: th or td, of a class (none where empty), its text escaped.
void append_cell(std::string& out, const char* tag, const char* cls, std::string_view text)
{
    out += '<';
    out += tag;
    if (*cls != '\0') {
        out += " class=\"";
        out += cls;
        out += '"';
    }
    out += '>';
    append_escaped(out, text);
    out += "</";
    out += tag;
    out += '>';
}

// A table's head row of the given titles.
void append_head(std::string& out, std::initializer_list<const char*> titles)
{
    out += "<thead><tr>";
    for (const char* title : titles)
        append_cell(out, "th", "", title);
    out += "</tr></thead>\n<tbody>\n";
}

// ----- The figures as people read them -----------------------------------------------------------

// A sum's amount, "未知" where nothing of it could be read.
std::string amount_text(const amount_sum& sum)
{
    return sum_known(sum) ? yuan_text(sum.fen, true) : "未知";
}

// What a sum of devices is missing, said once for each cause: "不含 3 台价格无法识别的设备".
std::string device_sum_note(const device_sum& sum)
{
    std::string note;
    if (sum.value.unreadable > 0)
        note += "不含 " + std::to_string(sum.value.unreadable) + " 台价格无法识别的设备";
    if (sum.undated > 0)
        note += (note.empty() ? "" : ";") + std::string("不含 ") + std::to_string(sum.undated) +
                " 台日期无法识别、无法确定是否在内的设备";
    return note;
}

std::string cost_note(const amount_sum& sum)
{
    if (sum.unreadable == 0)
        return "";
    return "不含 " + std::to_string(sum.unreadable) + " 次费用无法识别的维修";
}

std::string count_text(std::uint64_t count)
{
    return std::to_string(count);
}

// A moment as the page shows it, to the second.
std::string shown_time(std::int64_t moment)
{
    return time_text(moment, time_style::to_the_second);
}

std::string month_name(const month_figures& m, bool with_year)
{
    char text[16];
    if (with_year)
        std::snprintf(text, sizeof text, "%04d-%02d", m.year, m.month);
    else
        std::snprintf(text, sizeof text, "%d月", m.month);
    return text;
}

// What the figures rest on, where the history does not cover the whole period.
std::string basis_sentence(const report_figures& f)
{
    std::string day = local_day_text(f.covered_from);
    std::string history = f.asked.in_database ? "历史" : "日志";
    std::string dated = "此前的数字依据设备的购买时间和报废日期";
    switch (f.basis) {
    case report_basis::history:
        return "";
    case report_basis::before_journal:
        return history + "始于 " + day + ";" + dated;
    case report_basis::before_outside:
        return "登记册在 " + day + " 被其他程序修改过," + history + "不能越过这次修改倒推;" + dated;
    case report_basis::before_damaged:
        return "日志在 " + day + " 以前有损坏的记录,不能越过它倒推;" + dated;
    case report_basis::no_history:
        return "登记册没有修改" + history + ";全部数字依据设备的购买时间和报废日期";
    }
    return "";
}

// ----- Charts ------------------------------------------------------------------------------------
// Drawn in black and greys on white, every bar with its value written beside it, so that a
// black-and-white print reads as the screen does.

constexpr int chart_width = 680;

// One bar or column: its label, its length's value and the text written on it.
struct chart_item {
    std::string label;
    double value;
    std::string shown;
};

void append_svg_text(std::string& out, int x, int y, const char* anchor, std::string_view text)
{
    char at[96];
    std::snprintf(at, sizeof at, "<text x=\"%d\" y=\"%d\" text-anchor=\"%s\">", x, y, anchor);
    out += at;
    append_escaped(out, text);
    out += "</text>";
}

// The largest value of the items, 0 where there are none.
double largest_value(const std::vector<chart_item>& items)
{
    double largest = 0;
    for (const chart_item& item : items)
        largest = std::max(largest, item.value);
    return largest;
}

// Opens a chart's SVG element, the chart's width and the given height, named by its title for
// those who cannot see it.
void append_chart_start(std::string& out, int height, std::string_view title)
{
    char head[200];
    std::snprintf(head, sizeof head,
                  "<svg class=\"chart\" viewBox=\"0 0 %d %d\" width=\"%d\" height=\"%d\" role=\"img\" aria-label=\"",
                  chart_width, height, chart_width, height);
    out += head;
    append_escaped(out, title);
    out += "\">\n";
}

// A chart of horizontal bars, one row for each item.
void append_bar_chart(std::string& out, const std::vector<chart_item>& items, std::string_view title)
{
    constexpr int row = 26, label_width = 150, value_width = 130;
    int height = static_cast<int>(items.size()) * row + 8;
    double largest = largest_value(items);
    append_chart_start(out, height, title);
    int y = 4;
    for (const chart_item& item : items) {
        int bar_room = chart_width - label_width - value_width;
        int length = largest > 0 ? static_cast<int>(bar_room * item.value / largest + 0.5) : 0;
        append_svg_text(out, label_width - 8, y + 17, "end", item.label);
        char bar[160];
        std::snprintf(bar, sizeof bar, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" class=\"bar\"/>",
                      label_width, y + 3, std::max(length, 1), row - 8);
        out += bar;
        append_svg_text(out, label_width + std::max(length, 1) + 6, y + 17, "start", item.shown);
        out += '\n';
        y += row;
    }
    out += "</svg>\n";
}

// A chart of columns, one for each item (a month), its value above it and its label below.
void append_column_chart(std::string& out, const std::vector<chart_item>& items, std::string_view title)
{
    constexpr int height = 200, top = 22, bottom = 24, left = 10;
    int plot = height - top - bottom;
    int count = std::max<int>(1, static_cast<int>(items.size()));
    int step = (chart_width - 2 * left) / count;
    double largest = largest_value(items);
    append_chart_start(out, height, title);
    char line[160];
    std::snprintf(line, sizeof line, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" class=\"axis\"/>\n", left,
                  top + plot, chart_width - left, top + plot);
    out += line;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const chart_item& item = items[i];
        int length = largest > 0 ? static_cast<int>(plot * item.value / largest + 0.5) : 0;
        int x = left + i * step;
        char column[160];
        std::snprintf(column, sizeof column, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" class=\"bar\"/>",
                      x + step / 6, top + plot - length, step - step / 3, length);
        out += column;
        // A crowded chart writes no value on a column of nothing, that the values beside it stay legible.
        if (item.value != 0 || items.size() <= 12)
            append_svg_text(out, x + step / 2, top + plot - length - 5, "middle", item.shown);
        append_svg_text(out, x + step / 2, height - 7, "middle", item.label);
        out += '\n';
    }
    out += "</svg>\n";
}

// The most kinds the bar chart shows on their own; the rest are one bar, 其他.
constexpr std::size_t charted_kinds = 8;

std::vector<chart_item> value_by_kind(const report_figures& f)
{
    std::vector<chart_item> items;
    std::int64_t rest = 0;
    std::size_t rest_kinds = 0;
    for (std::size_t i = 0; i < f.kinds.size(); ++i) {
        const kind_figures& k = f.kinds[i];
        if (i < charted_kinds || f.kinds.size() == charted_kinds + 1)
            items.push_back(
                {utf8_of_gbk(k.kind), static_cast<double>(k.held.value.fen), yuan_text(k.held.value.fen, true)});
        else {
            rest += k.held.value.fen;
            ++rest_kinds;
        }
    }
    if (rest_kinds > 0)
        items.push_back(
            {"其他(" + std::to_string(rest_kinds) + " 种)", static_cast<double>(rest), yuan_text(rest, true)});
    return items;
}

// ----- Sections ----------------------------------------------------------------------------------

const char* const page_style = R"(
@page { size: A4; margin: 16mm 14mm; }
body { font-family: "Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC", "Microsoft YaHei", "PingFang SC", sans-serif;
       color: #000; background: #fff; max-width: 60em; margin: 0 auto; padding: 1em 1.5em; line-height: 1.45; }
h1 { font-size: 1.6em; margin: 0 0 .3em; }
h2 { font-size: 1.25em; border-bottom: 2px solid #000; padding-bottom: .15em; margin-top: 1.6em; }
h3 { font-size: 1.05em; }
p.meta { margin: .1em 0; }
p.basis, p.note { border-left: 4px solid #000; padding: .3em .6em; background: #eee; }
table { border-collapse: collapse; width: 100%; margin: .6em 0; font-size: .92em; }
th, td { border: 1px solid #555; padding: .2em .45em; text-align: left; vertical-align: top; }
thead th { background: #ddd; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.note { font-size: .9em; }
table.headline th, table.kinds td.kind { white-space: nowrap; }
thead { display: table-header-group; }
tr, svg { break-inside: avoid; page-break-inside: avoid; }
svg.chart { max-width: 100%; height: auto; display: block; margin: .6em 0; }
svg.chart text { font-size: 12px; fill: #000; font-family: inherit; }
svg.chart rect.bar { fill: #888; stroke: #000; stroke-width: 1; }
svg.chart line.axis { stroke: #000; stroke-width: 1; }
@media print {
  body { max-width: none; padding: 0; }
  section { break-before: page; page-break-before: always; }
  section.first { break-before: auto; page-break-before: auto; }
  h2 { break-after: avoid; page-break-after: avoid; }
}
)";

// Opens a section of the page under its heading. Where the section has nothing to show it says
// so in the sentence none and closes again, and false is returned: the section is done.
bool open_section(std::string& out, const char* id, const char* title, bool empty, const char* none)
{
    out += "<section id=\"";
    out += id;
    out += "\">\n<h2>";
    out += title;
    out += "</h2>\n";
    if (!empty)
        return true;
    out += "<p>";
    out += none;
    out += "</p>\n</section>\n";
    return false;
}

void append_start(std::string& out, const report_figures& f)
{
    out += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n";
    // Nothing may be fetched or run: the page stands alone, its style inline.
    out += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    append_escaped(out, std::string(report_title) + " · " + valid_utf8_text(f.asked.register_name));
    out += "</title>\n<style>";
    out += page_style;
    out += "</style>\n</head>\n<body>\n<header>\n<h1>";
    out += report_title;
    out += "</h1>\n<p class=\"meta\" data-figure=\"register\">登记册:";
    append_escaped(out, valid_utf8_text(f.asked.register_name));
    out += "</p>\n<p class=\"meta\" data-figure=\"period\">期间:";
    append_escaped(out, shown_time(f.asked.from) + " 至 " + shown_time(f.to));
    out += "</p>\n<p class=\"meta\" data-figure=\"made\">制表:";
    append_escaped(out, shown_time(f.asked.made_at) + "," + valid_utf8_text(f.asked.made_by));
    out += "</p>\n";
    std::string basis = basis_sentence(f);
    if (!basis.empty()) {
        out += "<p class=\"basis\" data-figure=\"basis\">";
        append_escaped(out, basis);
        out += "</p>\n";
    }
    if (f.outside_changes > 0 || f.damaged_entries > 0) {
        out += "<p class=\"note\">";
        append_escaped(out, "本期有 " + count_text(f.outside_changes) + " 次其他程序的修改、" +
                                count_text(f.damaged_entries) + " 处损坏的日志记录");
        out += "</p>\n";
    }
    out += "</header>\n";
}

// One row of the headline: its figure's name, a count and an amount with what they are missing.
void append_headline_row(std::string& out, const char* figure, const char* title, std::uint64_t count,
                         const std::string& amount, const std::string& note)
{
    out += "<tr data-figure=\"";
    out += figure;
    out += "\">";
    append_cell(out, "th", "", title);
    append_cell(out, "td", "n count", count_text(count));
    append_cell(out, "td", "n amount", amount);
    append_cell(out, "td", "note", note);
    out += "</tr>\n";
}

void append_device_row(std::string& out, const char* figure, const char* title, const device_sum& sum)
{
    append_headline_row(out, figure, title, sum.devices, amount_text(sum.value), device_sum_note(sum));
}

void append_headline(std::string& out, const report_figures& f)
{
    out += "<section id=\"headline\" class=\"first\">\n<h2>总览</h2>\n<table class=\"headline\">";
    append_head(out, {"项目", "数量", "金额(元)", "说明"});
    append_device_row(out, "start", "期初在册设备", f.start);
    append_device_row(out, "end", "期末在册设备", f.end);
    append_device_row(out, "added", "本期新增设备", f.added);
    append_device_row(out, "scrapped", "本期报废设备", f.scrapped);
    append_headline_row(out, "damaged", "期末损坏设备", f.damaged_at_end, "", "");
    append_headline_row(out, "repairs", "本期维修(次)", f.repairs, amount_text(f.repair_cost),
                        cost_note(f.repair_cost));
    out += "</tbody></table>\n<h3>各用户的修改</h3>\n";
    if (f.users.empty()) {
        out += "<p>本期没有修改。</p>\n";
    } else {
        out += "<table class=\"users\">";
        append_head(out, {"用户", "修改次数"});
        for (const user_changes& u : f.users) {
            std::string user = valid_utf8_text(u.user);
            out += "<tr data-user=\"";
            append_escaped(out, user);
            out += "\">";
            append_cell(out, "td", "", user.empty() ? "(未记录)" : user);
            append_cell(out, "td", "n changes", count_text(u.changes));
            out += "</tr>\n";
        }
        out += "</tbody></table>\n";
    }
    out += "</section>\n";
}

void append_kinds(std::string& out, const report_figures& f)
{
    if (!open_section(out, "kinds", "按种类", f.kinds.empty(), "没有设备。"))
        return;
    append_bar_chart(out, value_by_kind(f), "各种类期末在册设备的价值(元)");
    out += "<table class=\"kinds\">";
    append_head(out, {"种类", "期末在册", "价值(元)", "本期新增", "本期报废", "维修费用(元)", "说明"});
    for (const kind_figures& k : f.kinds) {
        std::string kind = utf8_of_gbk(k.kind);
        out += "<tr data-kind=\"";
        append_escaped(out, kind);
        out += "\">";
        append_cell(out, "td", "kind", kind);
        append_cell(out, "td", "n devices", count_text(k.held.devices));
        append_cell(out, "td", "n value", amount_text(k.held.value));
        append_cell(out, "td", "n added", count_text(k.added));
        append_cell(out, "td", "n scrapped", count_text(k.scrapped));
        append_cell(out, "td", "n repair-cost", amount_text(k.repair_cost));
        std::string note = device_sum_note(k.held);
        std::string costs = cost_note(k.repair_cost);
        append_cell(out, "td", "note", note + (note.empty() || costs.empty() ? "" : ";") + costs);
        out += "</tr>\n";
    }
    out += "</tbody></table>\n</section>\n";
}

// The most columns a chart of months has; a longer period is charted by year (its table keeps
// every month), so that each column keeps room for its value.
constexpr std::size_t charted_month_columns = 24;

// The months to chart: the months themselves, or each year's months summed into one.
std::vector<month_figures> charted_months(const std::vector<month_figures>& months)
{
    if (months.size() <= charted_month_columns)
        return months;
    std::vector<month_figures> years;
    for (const month_figures& m : months) {
        if (years.empty() || years.back().year != m.year) {
            years.push_back(month_figures{});
            years.back().year = m.year;
        }
        month_figures& year = years.back();
        year.added += m.added;
        year.repair_cost.fen += m.repair_cost.fen;
        year.repair_cost.summed += m.repair_cost.summed;
        year.repair_cost.unreadable += m.repair_cost.unreadable;
    }
    return years;
}

void append_months(std::string& out, const report_figures& f)
{
    out += "<section id=\"months\">\n<h2>按月份</h2>\n";
    std::vector<month_figures> charted = charted_months(f.months);
    bool by_year = charted.size() < f.months.size();
    bool with_year = !f.months.empty() && f.months.front().year != f.months.back().year;
    std::vector<chart_item> added, costs;
    for (const month_figures& m : charted) {
        // Many years' columns are narrow: a year is named by its last two digits there.
        std::string name = !by_year               ? month_name(m, with_year)
                           : charted.size() <= 16 ? std::to_string(m.year) + "年"
                                                  : std::to_string(m.year).substr(2);
        added.push_back({name, static_cast<double>(m.added), count_text(m.added)});
        costs.push_back({name, static_cast<double>(m.repair_cost.fen), amount_text(m.repair_cost)});
    }
    const char* added_title = by_year ? "每年新增设备(台)" : "每月新增设备(台)";
    const char* costs_title = by_year ? "每年维修费用(元)" : "每月维修费用(元)";
    out += std::string("<h3>") + added_title + "</h3>\n";
    append_column_chart(out, added, added_title);
    out += std::string("<h3>") + costs_title + "</h3>\n";
    append_column_chart(out, costs, costs_title);
    out += "<p class=\"note\">月份按修改的时间;依据日期的数字按设备的购买时间。</p>\n<table class=\"months\">";
    append_head(out, {"月份", "新增设备", "维修费用(元)", "说明"});
    for (const month_figures& m : f.months) {
        out += "<tr>";
        append_cell(out, "td", "", month_name(m, true));
        append_cell(out, "td", "n added", count_text(m.added));
        append_cell(out, "td", "n repair-cost", amount_text(m.repair_cost));
        append_cell(out, "td", "note", cost_note(m.repair_cost));
        out += "</tr>\n";
    }
    out += "</tbody></table>\n</section>\n";
}

// What a list longer than the page shows says, and where to find all of it.
void append_cut_note(std::string& out, std::size_t rows)
{
    if (rows <= page_list_rows)
        return;
    out += "<p class=\"note\">";
    append_escaped(out, "共 " + std::to_string(rows) + " 条,这里列出前 " + std::to_string(page_list_rows) +
                            " 条;全部见 labequip report --format json,或 labequip export 与 labequip history");
    out += "</p>\n";
}

// When a row of a list happened: its transaction's time, or the date it rests on.
std::string when_text(const reported_device& d, field date_field)
{
    if (d.by_date)
        return utf8_of_field(d.record, date_field) + "(依据日期)";
    return shown_time(d.time);
}

// A list as the page shows it, and the end of its section: the note where the list is longer
// than the page, then a table of the titles with a row for each of the first rows, its cells
// written by append_cells.
template <typename Row, typename AppendCells>
void append_list(std::string& out, const std::vector<Row>& rows, std::initializer_list<const char*> titles,
                 AppendCells append_cells)
{
    append_cut_note(out, rows.size());
    out += "<table class=\"list\">";
    append_head(out, titles);
    for (std::size_t i = 0; i < rows.size() && i < page_list_rows; ++i) {
        out += "<tr>";
        append_cells(rows[i]);
        out += "</tr>\n";
    }
    out += "</tbody></table>\n</section>\n";
}

void append_device_list(std::string& out, const char* id, const char* title, const std::vector<reported_device>& list,
                        field date_field)
{
    if (!open_section(out, id, title, list.empty(), "本期没有。"))
        return;
    append_list(
        out, list,
        {"时间", "设备编号", "种类", "名称", "价格", date_field == field::buy_time ? "购入日期" : "报废日期", "用户"},
        [&](const reported_device& d) {
            append_cell(out, "td", "", when_text(d, date_field));
            append_cell(out, "td", "", utf8_of_field(d.record, field::num));
            append_cell(out, "td", "", utf8_of_field(d.record, field::kind));
            append_cell(out, "td", "", utf8_of_field(d.record, field::name));
            append_cell(out, "td", "n", utf8_of_field(d.record, field::price));
            append_cell(out, "td", "", utf8_of_field(d.record, date_field));
            append_cell(out, "td", "", valid_utf8_text(d.user));
        });
}

void append_repairs(std::string& out, const report_figures& f)
{
    if (!open_section(out, "repairs", "维修记录", f.repair_list.empty(), "本期没有维修。"))
        return;
    append_list(out, f.repair_list, {"时间", "设备编号", "名称", "是否损坏", "费用", "处理方式", "用户"},
                [&](const reported_repair& r) {
                    append_cell(out, "td", "", shown_time(r.time));
                    append_cell(out, "td", "", utf8_of_field(r.record, field::num));
                    append_cell(out, "td", "", utf8_of_field(r.record, field::name));
                    append_cell(out, "td", "", utf8_of_field(r.record, field::damaged));
                    append_cell(out, "td", "n", utf8_of_field(r.record, field::cost));
                    append_cell(out, "td", "", utf8_of_field(r.record, field::handleway));
                    append_cell(out, "td", "", valid_utf8_text(r.user));
                });
}

void append_unreadable(std::string& out, const report_figures& f)
{
    if (!open_section(out, "unreadable", "无法识别的数值", f.unreadable.empty(), "所有用到的价格和日期都能识别。"))
        return;
    out += "<p class=\"note\">这些值不是可识别的价格或日期(如 1200、1,200、1200元、￥1200.50;2026-3-1、2026/3/1、"
           "2026.3、2026-03、20260301、2026年3月、2026年3月1日),不计入任何合计。</p>\n";
    append_list(out, f.unreadable, {"设备编号", "字段", "值"}, [&](const unreadable_value& u) {
        append_cell(out, "td", "", utf8_of_gbk(u.number));
        append_cell(out, "td", "", shape_of(u.f).title);
        append_cell(out, "td", "", utf8_of_gbk(u.value));
    });
}

// One figure of the stocktake: its name (for readers of the page), its title and its count.
void append_stocktake_row(std::string& out, const char* figure, const char* title, std::uint64_t count)
{
    out += "<tr data-stocktake=\"";
    out += figure;
    out += "\">";
    append_cell(out, "th", "", title);
    append_cell(out, "td", "n count", count_text(count));
    out += "</tr>\n";
}

// The devices expected and not seen, the first rows of them, and how to get all of them.
void append_not_seen(std::string& out, const report_figures& f)
{
    const std::vector<numbered_device>& list = f.stocktake.not_seen;
    out += "<h3>未清点的设备</h3>\n";
    if (list.empty()) {
        out += "<p>应清点的设备都已清点。</p>\n";
        return;
    }
    if (list.size() > page_list_rows) {
        out += "<p class=\"note\">";
        append_escaped(out, "共 " + std::to_string(list.size()) + " 台,这里列出前 " + std::to_string(page_list_rows) +
                                " 台;全部见 labequip report --format json,或 labequip stocktake --status --since " +
                                local_day_text(f.asked.from));
        out += "</p>\n";
    }
    out += "<table class=\"list\">";
    append_head(out, {"位置", "设备编号", "种类", "名称"});
    for (std::size_t i = 0; i < list.size() && i < page_list_rows; ++i) {
        out += "<tr data-listed=\"not-seen\">";
        append_cell(out, "td", "n", std::to_string(list[i].position));
        append_cell(out, "td", "num", utf8_of_field(list[i].record, field::num));
        append_cell(out, "td", "", utf8_of_field(list[i].record, field::kind));
        append_cell(out, "td", "", utf8_of_field(list[i].record, field::name));
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
}

// The numbers scanned that the register did not hold, each with its first scan.
void append_unknown_numbers(std::string& out, const report_figures& f)
{
    const std::vector<scan_record>& list = f.stocktake.unknown;
    if (list.empty())
        return;
    out += "<h3>未登记的编号</h3>\n<table class=\"list\">";
    append_head(out, {"设备编号", "首次清点时间", "用户"});
    for (const scan_record& scan : list) {
        out += "<tr data-listed=\"unknown\">";
        append_cell(out, "td", "num", utf8_of_gbk(scan.number));
        append_cell(out, "td", "", shown_time(scan.time));
        append_cell(out, "td", "", valid_utf8_text(scan.user));
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
}

// The stocktake since the period's start, where the period has one; nothing where it has none.
void append_stocktake(std::string& out, const report_figures& f)
{
    const report_stocktake& s = f.stocktake;
    if (s.scans == 0)
        return;
    out += "<section id=\"stocktake\">\n<h2>设备清点</h2>\n<p class=\"note\">";
    append_escaped(out, "本期的 " + count_text(s.scans) +
                            " 次清点(labequip stocktake),对照期末在册的设备;应清点的设备是未报废的设备。");
    out += "</p>\n<table class=\"headline\">";
    append_head(out, {"项目", "数量"});
    append_stocktake_row(out, "expected", "应清点的设备", s.expected);
    append_stocktake_row(out, "seen", "已清点", s.seen);
    append_stocktake_row(out, "not_seen", "未清点", s.not_seen.size());
    append_stocktake_row(out, "unknown", "未登记的编号", s.unknown.size());
    append_stocktake_row(out, "scrapped_seen", "已报废而被清点的设备(不计入)", s.scrapped_seen);
    out += "</tbody></table>\n";
    append_not_seen(out, f);
    append_unknown_numbers(out, f);
    out += "</section>\n";
}

}  // namespace

void write_report_page(const report_figures& figures, std::string& out)
{
    append_start(out, figures);
    append_headline(out, figures);
    append_kinds(out, figures);
    append_months(out, figures);
    append_device_list(out, "added", "新增设备", figures.added_devices, field::buy_time);
    append_device_list(out, "scrapped", "报废设备", figures.scrapped_devices, field::scrap_date);
    append_repairs(out, figures);
    append_stocktake(out, figures);
    append_unreadable(out, figures);
    out += "</body>\n</html>\n";
}
