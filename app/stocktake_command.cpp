// labequip stocktake: the yearly check of the register against the devices found. Each number
// read is looked up by number (the store's index), recorded as a scan that changes no device, and
// answered once the scan is durable; a summary ends the reading. --status writes the state of the
// stocktake as the history is written.
#include "app/stocktake_command.h"

#include "app/command_output.h"
#include "app/register_access.h"
#include "exchange/columns.h"
#include "exchange/messages.h"
#include "exchange/stocktake_status.h"
#include "text/time_text.h"
#include "system/platform.h"
#include "text/gbk_characters.h"
#include "ui/console_output.h"
#include "ui/text.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

// ----- The stocktake's span -----------------------------------------------------------------

// The first moment of this year, local time: the stocktake's when --since is not given.
std::int64_t this_year_start()
{
    local_time now{};
    std::int64_t seconds = 0;
    if (!local_time_of(files.clock() / 1000000, now) || !local_day_start(now.year, 1, 1, seconds))
        return 0;
    return seconds * 1000000;
}

// ----- What the devices and scans tell ------------------------------------------------------

// What the stocktake knows of each position.
constexpr std::uint8_t expected_mark = 1;  // not scrapped: the stocktake expects to see it
constexpr std::uint8_t scrapped_mark = 2;
constexpr std::uint8_t seen_mark = 4;

// The stocktake so far: each position's marks (index 0 is position 1), the expected devices seen
// of those expected, the numbers scanned that the register does not hold, and the last scan taken.
struct tally {
    std::vector<std::uint8_t> marks;
    std::uint64_t expected = 0;
    std::uint64_t seen = 0;
    std::vector<std::string> unknown;  // GBK, in the order first scanned
    std::unordered_set<std::string> unknown_known;
    std::uint64_t last_scan = 0;
};

bool is_scrapped(const node& record)
{
    return field_text(record, field::scrapped) == gbk("是");
}

// Marks the devices the scan saw, or notes its number as one the register does not hold. A scan
// taken twice (this run's own, read back with others') counts once.
void take_scan(tally& t, const scan_record& scan)
{
    if (scan.positions.empty() && t.unknown_known.insert(scan.number).second)
        t.unknown.push_back(scan.number);
    for (std::uint64_t position : scan.positions) {
        if (position == 0 || position > t.marks.size() || (t.marks[position - 1] & seen_mark) != 0)
            continue;
        t.marks[position - 1] |= seen_mark;
        if ((t.marks[position - 1] & expected_mark) != 0)
            ++t.seen;
    }
}

// Takes the scans made since the stocktake's start that the tally has not taken (others' too).
bool take_new_scans(const command_register& the_register, std::int64_t since, tally& t, std::string& problem)
{
    failure reason;
    bool read = register_each_scan(
        the_register.hold, since, t.last_scan,
        [&](const scan_record& scan) {
            take_scan(t, scan);
            t.last_scan = std::max(t.last_scan, scan.id);
            return true;
        },
        reason);
    if (!read)
        problem = "无法读取" + command_register_name(the_register) + "的清点记录" + reason_in_message(reason);
    return read;
}

// The tally at the start: each device's marks from a walk of the register, seen where a scan since
// the start marked its position while it bore its number, and the scans' unknown numbers.
bool start_tally(const command_register& the_register, std::int64_t since, tally& t, std::string& problem)
{
    std::unordered_map<std::uint64_t, std::string> scanned;  // position: the number its last scan read
    failure reason;
    bool read = register_each_scan(
        the_register.hold, since, 0,
        [&](const scan_record& scan) {
            for (std::uint64_t position : scan.positions)
                scanned[position] = scan.number;
            if (scan.positions.empty() && t.unknown_known.insert(scan.number).second)
                t.unknown.push_back(scan.number);
            t.last_scan = std::max(t.last_scan, scan.id);
            return true;
        },
        reason);
    if (!read) {
        problem = "无法读取" + command_register_name(the_register) + "的清点记录" + reason_in_message(reason);
        return false;
    }
    return read_for_command(
        the_register,
        [&](const node& record) {
            std::uint8_t marks = is_scrapped(record) ? scrapped_mark : expected_mark;
            auto found = scanned.find(t.marks.size() + 1);
            if (found != scanned.end() && found->second == field_text(record, field::num))
                marks |= seen_mark;
            t.marks.push_back(marks);
            t.expected += (marks & expected_mark) != 0;
            t.seen += (marks & expected_mark) != 0 && (marks & seen_mark) != 0;
            return true;
        },
        problem);
}

// ----- What is said -------------------------------------------------------------------------

// GBK text of a record or a line as UTF-8 for an answer: a byte that is no GBK as U+FFFD, a
// control character as "?".
std::string text_of(std::string_view gbk_text)
{
    std::string utf8;
    append_as_utf8(utf8, gbk_text);
    for (char& c : utf8)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return utf8;
}

// A device as an answer names it: its name and kind, "显微镜(光学)".
std::string device_words(const node& record)
{
    return text_of(field_text(record, field::name)) + "(" + text_of(field_text(record, field::kind)) + ")";
}

// The count so far, "37/340".
std::string count_words(const tally& t)
{
    return std::to_string(t.seen) + "/" + std::to_string(t.expected);
}

void answer(const std::string& utf8)
{
    write_output_text(utf8 + "\n");
}

// The answer to a number recorded: the device (or each of those that share it) and the count.
std::string recorded_answer(const std::string& number, const std::vector<numbered_device>& found, const tally& t)
{
    if (found.empty())
        return "未登记的编号: " + text_of(number);
    std::string devices;
    bool any_scrapped = false;
    std::vector<std::uint64_t> positions;
    for (const numbered_device& d : found) {
        devices += (devices.empty() ? "" : "、") + device_words(d.record);
        if (is_scrapped(d.record))
            devices += "[已报废]";
        any_scrapped = any_scrapped || is_scrapped(d.record);
        positions.push_back(d.position);
    }
    std::string said = "已清点: " + text_of(number) + " " + devices;
    if (found.size() > 1)
        said +=
            ",这个编号由 " + std::to_string(found.size()) + " 台设备共用(位置 " + positions_in_message(positions) + ")";
    if (any_scrapped)
        said += ",已报废的设备不计入应清点的设备";
    return said + " " + count_words(t);
}

// The answer to a number seen already in the stocktake.
std::string seen_before_answer(const scan_record& earlier)
{
    return "已清点过: " + text_of(earlier.number) + " 已于 " + time_text(earlier.time, time_style::to_the_second) +
           " 由 " + earlier.user + " 清点,不再记录";
}

// ----- Reading the lines --------------------------------------------------------------------

constexpr const char* prompt = "扫描或输入设备编号(空行结束):";

// The longest line kept whole: longer ones are refused, read to their end.
constexpr std::size_t line_kept = 64;

// Standard input read a line at a time.
struct line_reader {
    std::string ahead;
    bool ended = false;
};

// Reads the next line without its line end (a CR before the LF too) into line, keeping at most
// line_kept bytes of it (too_long: it had more). Returns false at the end of input, nothing read.
bool read_line(line_reader& r, std::string& line, bool& too_long)
{
    line.clear();
    too_long = false;
    bool any = false;
    for (;;) {
        std::size_t end = r.ahead.find('\n');
        std::size_t taken = end == std::string::npos ? r.ahead.size() : end;
        std::size_t room = line_kept + 1 - std::min(line.size(), line_kept + 1);
        line.append(r.ahead, 0, std::min(taken, room));
        too_long = too_long || line.size() > line_kept;
        any = any || taken > 0 || end != std::string::npos;
        r.ahead.erase(0, end == std::string::npos ? taken : end + 1);
        if (end != std::string::npos)
            break;
        if (r.ended)
            return any;
        char piece[4096];
        long got = read_console(piece, sizeof piece);
        if (got <= 0)
            r.ended = true;
        else
            r.ahead.append(piece, static_cast<std::size_t>(got));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// The line without the blanks around it.
std::string_view trimmed(std::string_view line)
{
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

// Why the line (GBK, as the console gives it) cannot be a device number, or empty when it can.
std::string line_problem(std::string_view line, bool too_long)
{
    if (too_long || line.size() > field_limit(field::num))
        return "太长,设备编号最多 " + std::to_string(field_limit(field::num)) + " 字节(GBK)";
    if (line.find(unstorable_mark) != std::string_view::npos || !is_gbk(line))
        return console_converts() ? "不是有效的 UTF-8 文本,或含有 GBK 没有的字符" : "不是有效的 GBK 文本";
    for (char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "含有控制字符";
        if (c == ' ')
            return "含有空格";
    }
    return "";
}

// ----- The summary --------------------------------------------------------------------------

constexpr std::size_t most_listed = 20;

// A device as a list of the summary names it: "  位置 5  A002 天平(称量)".
std::string listed_device(std::uint64_t position, const node& record)
{
    return "  位置 " + std::to_string(position) + "  " + text_of(field_text(record, field::num)) + " " +
           device_words(record) + "\n";
}

// Writes the summary: seen of all, the devices not seen yet (the first most_listed and how many
// more), the scrapped devices seen, and the unknown numbers.
bool write_summary(const command_register& the_register, const tally& t, std::string& problem)
{
    std::string not_seen_list, scrapped_list;
    std::uint64_t not_seen = 0, scrapped_seen = 0, position = 0;
    bool read = read_for_command(
        the_register,
        [&](const node& record) {
            std::uint8_t marks = ++position <= t.marks.size() ? t.marks[position - 1] : 0;
            bool seen = (marks & seen_mark) != 0;
            if ((marks & expected_mark) != 0 && !seen && ++not_seen <= most_listed)
                not_seen_list += listed_device(position, record);
            if ((marks & scrapped_mark) != 0 && seen && ++scrapped_seen <= most_listed)
                scrapped_list += listed_device(position, record);
            return true;
        },
        problem);
    if (!read)
        return false;
    std::string said = "清点结束: 已清点 " + count_words(t) + " 台设备\n";
    if (not_seen == 0)
        said += "应清点的设备都已清点\n";
    else
        said += "未清点 " + std::to_string(not_seen) + " 台:\n" + not_seen_list;
    if (not_seen > most_listed)
        said +=
            "  另有 " + std::to_string(not_seen - most_listed) + " 台未列出(labequip stocktake --status 列出全部)\n";
    if (scrapped_seen > 0)
        said += "已报废而被清点的设备 " + std::to_string(scrapped_seen) + " 台(不计入应清点的设备):\n" + scrapped_list;
    if (scrapped_seen > most_listed)
        said += "  另有 " + std::to_string(scrapped_seen - most_listed) + " 台未列出\n";
    if (!t.unknown.empty()) {
        said += "未登记的编号 " + std::to_string(t.unknown.size()) + " 个:";
        for (const std::string& number : t.unknown)
            said += " " + text_of(number);
        said += "\n";
    }
    write_output_text(said);
    return true;
}

// ----- Taking stock -------------------------------------------------------------------------

// Reads the numbers and records each scan until an empty line or the end of input, then writes
// the summary. Returns the exit status.
int take_stock(const command_register& the_register, std::int64_t since)
{
    tally t;
    std::string problem;
    if (!start_tally(the_register, since, t, problem)) {
        report_problem(problem);
        return 1;
    }
    line_reader reader;
    std::string line;
    bool too_long = false;
    bool asking = input_is_terminal();
    for (;;) {
        if (asking)
            write_output_text(prompt);
        if (!read_line(reader, line, too_long))
            break;
        std::string_view number = trimmed(line);
        if (number.empty() && !too_long)
            break;
        std::string refused = line_problem(number, too_long);
        if (!refused.empty()) {
            answer("无法识别的输入" + quoted_value(number, text_encoding::gbk) + ": " + refused + ",已忽略");
            continue;
        }
        std::vector<numbered_device> found;
        failure reason;
        if (!take_new_scans(the_register, since, t, problem) ||
            !register_find_number(the_register.hold, std::string(number), found, reason)) {
            report_problem(problem.empty()
                               ? "无法读取" + command_register_name(the_register) + reason_in_message(reason)
                               : problem);
            return 1;
        }
        scan_record scan;
        scan.number = std::string(number);
        for (const numbered_device& d : found)
            scan.positions.push_back(d.position);
        switch (register_record_scan(the_register.hold, since, scan, reason)) {
        case scan_recorded::recorded:
            take_scan(t, scan);
            answer(recorded_answer(scan.number, found, t));
            break;
        case scan_recorded::seen_before:
            answer(seen_before_answer(scan));
            break;
        case scan_recorded::failed:
            report_problem("无法记录编号" + quoted_value(number, text_encoding::gbk) + "的清点" +
                           reason_in_message(reason) + ",这次清点没有记录");
            return 1;
        }
    }
    if (asking)
        write_output_text("\n");
    if (!take_new_scans(the_register, since, t, problem) || !write_summary(the_register, t, problem)) {
        report_problem(problem);
        return 1;
    }
    return 0;
}

// ----- The status ---------------------------------------------------------------------------

// Writes every device with when and by whom it was last seen since since, then the unknown
// numbers scanned. Returns the exit status.
int write_status(const command_register& the_register, std::int64_t since, history_format format)
{
    std::unordered_map<std::uint64_t, scan_record> last;  // position: its last scan
    std::vector<scan_record> unknown;
    std::unordered_set<std::string> unknown_known;
    failure reason;
    std::string problem;
    bool read = register_each_scan(
        the_register.hold, since, 0,
        [&](const scan_record& scan) {
            for (std::uint64_t position : scan.positions)
                last[position] = scan;
            if (scan.positions.empty() && unknown_known.insert(scan.number).second)
                unknown.push_back(scan);
            return true;
        },
        reason);
    if (!read) {
        report_problem("无法读取" + command_register_name(the_register) + "的清点记录" + reason_in_message(reason));
        return 1;
    }
    std::uint64_t count = 0;
    read_for_command(
        the_register,
        [&](const node&) {
            ++count;
            return true;
        },
        problem);
    stocktake_status_writer w = start_stocktake_status(format, count);
    std::string piece;
    stocktake_status_begin(w, piece);
    std::uint64_t position = 0;
    bool sent = true;
    read = read_for_command(
        the_register,
        [&](const node& record) {
            stocktake_line line;
            line.position = ++position;
            line.record = record;
            auto seen = last.find(position);
            if (seen != last.end() && seen->second.number == field_text(record, field::num)) {
                line.state = stocktake_state::seen;
                line.time = seen->second.time;
                line.user = seen->second.user;
            }
            stocktake_status_line(w, line, piece);
            if (piece.size() >= output_piece_size)
                sent = send_in_format(format, piece, problem);
            return sent;
        },
        problem);
    for (const scan_record& scan : unknown) {
        stocktake_line line;
        line.state = stocktake_state::unknown;
        set_field(line.record, field::num, scan.number);
        line.time = scan.time;
        line.user = scan.user;
        stocktake_status_line(w, line, piece);
    }
    stocktake_status_end(w, piece);
    if (!read || !sent || !send_in_format(format, piece, problem)) {
        report_problem(problem);
        return 1;
    }
    return status_after_faults(w.faults);
}

}  // namespace

int run_stocktake(const register_choice& where, const stocktake_command_options& options)
{
    std::int64_t since = options.since_given ? options.since : this_year_start();
    record_list head{};
    command_register the_register;
    std::string problem;
    register_reading reading = options.status ? register_reading::lock_only : register_reading::by_number;
    register_open opened = open_for_command(where, reading, !options.status, the_register, head, problem);
    if (!command_may_go_on(opened)) {
        report_problem(problem);
        return 1;
    }
    int status = 1;
    if (options.status)
        status = write_status(the_register, since, options.shown);
    else if (opened == register_open::missing)
        report_problem(command_register_name(the_register) + "还不存在,没有可清点的设备");
    else
        status = take_stock(the_register, since);
    close_for_command(the_register, head);
    return status;
}
