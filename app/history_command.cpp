// labequip history: what the journal remembers, written for people and programs; and the
// register's past, rebuilt for export --as-of.
#include "app/history_command.h"

#include "app/command_output.h"
#include "exchange/messages.h"
#include "exchange/time_text.h"
#include "system/platform.h"

#include <cstring>

namespace {

// The history is sent in pieces of about this size, as the export is.
constexpr std::size_t piece_size = 1 << 20;

// Reads what happened to the register held, or nothing for a missing one.
bool read_past(const command_register& held, register_opened opened, std::vector<journal_transaction>& happened)
{
    std::string reason;
    if (opened == register_opened::missing || read_happened(command_register_file(), happened, reason))
        return true;
    report_problem("无法读取登记册" + quoted_name(held.path) + "的日志(" + reason + ")");
    return false;
}

// Sends the piece to standard output and empties it: the table as console text, converted as the
// console needs, CSV and JSON as the bytes they are.
bool send(history_format format, std::string& piece)
{
    std::string reason;
    bool sent = true;
    if (format == history_format::table)
        write_console(piece.data(), piece.size());
    else
        sent = write_standard_output(piece.data(), piece.size(), reason);
    piece.clear();
    if (!sent)
        report_problem("无法写入标准输出(" + reason + ")");
    return sent;
}

// Writes the history of what happened, as the line asks. Returns the exit status.
int write_history(const command_line& line, const std::vector<journal_transaction>& happened)
{
    history_writer writer = start_history(line.history_shown, happened);
    std::string piece;
    history_begin(writer, piece);
    bool sent = true;
    std::string reason;
    bool read = happened.empty() ||
                each_history_entry(command_register_file(), happened, line.history, [&](const history_entry& entry) {
                    history_entry_text(writer, entry, piece);
                    if (sent && piece.size() >= piece_size)
                        sent = send(line.history_shown, piece);
                }, reason);
    if (!read) {
        report_problem("无法读取登记册" + quoted_name(line.register_path) + "的日志(" + reason + ")");
        return 1;
    }
    history_end(writer, piece);
    if (!sent || !send(line.history_shown, piece))
        return 1;
    for (const export_fault& fault : writer.faults)
        report_problem(describe_export_fault(fault));
    return writer.faults.empty() ? 0 : 1;
}

} // namespace

int run_history(const command_line& line)
{
    record_list head{};
    command_register held;
    register_opened opened = open_for_command(line.register_path, register_reading::lock_only, false, held, head);
    if (opened == register_opened::failed)
        return 1;
    std::vector<journal_transaction> happened;
    int status = read_past(held, opened, happened) ? write_history(line, happened) : 1;
    close_for_command(head);
    return status;
}

bool open_past_for_command(const command_register& held, register_opened opened, std::int64_t moment,
                           register_past& past)
{
    if (!read_past(held, opened, past.happened))
        return false;
    std::int64_t earliest = 0;
    std::string name = quoted_name(held.path);
    switch (check_as_of(past.happened, moment, earliest)) {
    case as_of_check::showable:
        return true;
    case as_of_check::no_history:
        report_problem("登记册" + name + "没有修改日志,无法导出过去某一时间的登记册");
        return false;
    case as_of_check::before_first:
        report_problem("日志从 " + time_text(earliest, time_style::exact) + " 开始,无法导出更早的登记册" + name +
                       ";最早可导出的时间是 " + time_text(earliest, time_style::exact));
        return false;
    case as_of_check::before_outside:
        report_problem("登记册" + name + "在 " + time_text(earliest, time_style::exact) +
                       " 被其他程序修改过,日志无法越过这次修改倒推;最早可导出的时间是 " +
                       time_text(earliest, time_style::exact));
        return false;
    }
    return false;
}

bool read_past_for_command(const command_register& held, const register_past& past, std::int64_t moment,
                           const std::function<bool(const node&)>& take)
{
    node record{};
    std::string reason;
    bool read = each_record_as_of(command_register_file(), past.happened, moment, [&](const char* bytes) {
        std::memcpy(&record, bytes, record_size);
        return take(record);
    }, reason);
    if (!read)
        report_problem("无法读取登记册" + quoted_name(held.path) + "(" + reason + ")");
    return read;
}
