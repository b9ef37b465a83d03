// Messages of the command line, written in the console's encoding: UTF-8 as they were composed
// where the console converts, else converted to GBK once.
#include "app/command_output.h"

#include "exchange/messages.h"
#include "exchange/text_encoding.h"
#include "text/utf8.h"
#include "ui/console_output.h"
#include "system/platform.h"
#include "ui/reasons.h"
#include "ui/text.h"

#include <cstdio>

namespace {

// problem_line and report_result put this in front of each sentence; write_output_text and
// write_error_text leave it out.
constexpr std::string_view program_prefix = "labequip: ";

}  // namespace

void open_command_output()
{
    open_command_streams();
}

void write_output_text(std::string_view utf8)
{
    // Standard output and standard error are asked separately whether they convert, so bytes
    // escaped for one stream must not be written to the other.
    std::string bytes = escaped_text(utf8, console_converts());
    write_console(bytes.data(), bytes.size());
}

void write_error_text(std::string_view utf8)
{
    std::string bytes = escaped_text(utf8, console_error_converts());
    write_console_error(bytes.data(), bytes.size());
}

std::string problem_line(std::string_view utf8)
{
    // The bytes are already in standard error's encoding and end the line, so run_import can hand
    // them over before it starts reading and nothing needs composing when a signal comes.
    return escaped_text(std::string(program_prefix) + std::string(utf8) + "\n", console_error_converts());
}

void report_problem(std::string_view utf8)
{
    std::string bytes = problem_line(utf8);
    write_console_error(bytes.data(), bytes.size());
}

void report_result(std::string_view utf8)
{
    write_output_text(std::string(program_prefix) + std::string(utf8) + "\n");
}

std::string quoted_name(std::string_view name)
{
    // Names are shown whole: a path cut short names another file.
    return quoted_value(name, is_valid_utf8(name) ? text_encoding::utf8 : text_encoding::gbk, name.size());
}

void report_server_warning(const std::string& utf8)
{
    report_problem("数据库警告:" + utf8);
}

std::string reason_in_message(const std::string& reason)
{
    return "(" + reason_words(reason) + ")";
}

std::string reason_in_message(const failure& reason)
{
    return "(" + reason_words(reason) + ")";
}

std::string positions_in_message(const std::vector<std::uint64_t>& positions)
{
    // Twelve positions 1 to 12 give the first ten joined by "、" and then "等共12"; exactly ten are
    // listed without a count, and an empty list gives an empty string.
    constexpr std::size_t most_named = 10;
    std::string text;
    for (std::size_t i = 0; i < positions.size() && i < most_named; ++i)
        text += (i == 0 ? "" : "、") + std::to_string(positions[i]);
    if (positions.size() > most_named)
        text += "等共" + std::to_string(positions.size());
    return text;
}

bool send_to_standard_output(std::string_view bytes, std::string& problem)
{
    // Unlike write_output_text, nothing is escaped or converted here, and problem is touched only
    // when the write fails.
    std::string reason;
    if (write_standard_output(bytes.data(), bytes.size(), reason))
        return true;
    problem = "无法写入标准输出" + reason_in_message(reason);
    return false;
}

bool send_in_format(history_format format, std::string& piece, std::string& problem)
{
    bool sent = true;
    if (format == history_format::table)
        write_console_text(piece);
    else
        sent = send_to_standard_output(piece, problem);
    // The piece is emptied after a failed write too, so its bytes are dropped, not sent again with
    // the next piece.
    piece.clear();
    return sent;
}

int status_after_faults(const std::vector<export_fault>& faults)
{
    // Each fault gets its own line before the status is settled; write_export and write_history
    // call this only after their last piece went out.
    for (const export_fault& fault : faults)
        report_problem(describe_export_fault(fault));
    return faults.empty() ? 0 : 1;
}

std::string damage_words(const journal_damage& damage)
{
    // Entry 0 stands for the journal's first line, so only its size is told; entry 3 with offset
    // 120 and size 40 is told with all three numbers.
    if (damage.entry == 0)
        return "日志的第一行(前 " + std::to_string(damage.size) + " 字节)已损坏,其后的记录照常读取";
    return "日志中第 " + std::to_string(damage.entry) + " 条记录(从第 " + std::to_string(damage.offset) +
           " 字节起,共 " + std::to_string(damage.size) + " 字节)已损坏,已在历史中标出";
}
