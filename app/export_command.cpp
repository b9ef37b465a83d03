// labequip export: the register written for spreadsheets and other programs.
#include "app/command_output.h"
#include "app/exchange_commands.h"
#include "app/history_command.h"
#include "app/register_access.h"
#include "exchange/messages.h"
#include "system/platform.h"

namespace {

// The export is sent in pieces of about this size: few writes, and a million devices never
// held as text all at once.
constexpr std::size_t piece_size = 1 << 20;

// Where the export goes: standard output, or a new copy of the output file that takes the
// file's place only once it is whole on disk.
struct export_sink {
    bool to_file = false;
    std::string path;
    output_file file{};
};

bool open_sink(const command_line& line, export_sink& sink)
{
    sink.to_file = !line.output_path.empty();
    sink.path = line.output_path;
    if (!sink.to_file)
        return true;
    std::string reason;
    if (begin_output_file(sink.path, sink.file, reason))
        return true;
    report_problem("无法写入" + quoted_name(sink.path) + "(" + reason + ")");
    return false;
}

// Sends the piece and empties it.
bool send(export_sink& sink, std::string& piece)
{
    std::string reason;
    bool sent = sink.to_file ? write_output_file(sink.file, piece.data(), piece.size(), reason)
                             : write_standard_output(piece.data(), piece.size(), reason);
    piece.clear();
    if (sent)
        return true;
    if (sink.to_file) {
        abandon_output_file(sink.file);
        report_problem("无法写入" + quoted_name(sink.path) + "(" + reason + "),该文件不变");
    } else {
        report_problem("无法写入标准输出(" + reason + ")");
    }
    return false;
}

bool finish_sink(export_sink& sink)
{
    std::string reason;
    if (!sink.to_file || commit_output_file(sink.file, reason))
        return true;
    report_problem("无法写入" + quoted_name(sink.path) + "(" + reason + "),该文件不变");
    return false;
}

// Writes every record of the register, read one at a time. Returns the exit status.
int write_export(const command_line& line, const command_register& held, register_opened opened,
                 const register_past& past)
{
    export_sink sink;
    if (!open_sink(line, sink))
        return 1;
    export_state state = start_export(line.exporting);
    std::string piece;
    piece.reserve(piece_size * 2);
    export_begin(state, piece);
    bool sent = true;
    auto take = [&](const node& record) {
        export_record(state, record, piece);
        sent = piece.size() < piece_size || send(sink, piece);
        return sent;
    };
    bool read = line.as_of_given ? read_past_for_command(held, past, line.as_of, take)
                                 : opened == register_opened::missing || read_for_command(held, take);
    if (!sent)
        return 1;
    if (!read) {
        if (sink.to_file)
            abandon_output_file(sink.file);
        return 1;
    }
    export_end(state, piece);
    if (!send(sink, piece) || !finish_sink(sink))
        return 1;
    for (const export_fault& fault : state.faults)
        report_problem(describe_export_fault(fault));
    return state.faults.empty() ? 0 : 1;
}

} // namespace

int run_export(const command_line& line)
{
    // Written over the register, the export would put a spreadsheet's text where the records were.
    if (!line.output_path.empty() && is_same_file(line.output_path, line.register_path)) {
        report_problem("输出文件" + quoted_name(line.output_path) + "就是登记册本身,未做任何改动");
        return 1;
    }
    // The records are read one at a time as they are written: a register of a million devices
    // is never held. Loading it first took 0.15 s of a 0.5 s export and 120 MB of memory, the
    // making and freeing of a million records.
    node head{};
    command_register held;
    register_opened opened = open_for_command(line.register_path, register_reading::lock_only, false, held, head);
    if (opened == register_opened::failed)
        return 1;
    register_past past;
    if (line.as_of_given && !open_past_for_command(held, opened, line.as_of, past)) {
        close_for_command(head);
        return 1;
    }
    if (opened == register_opened::missing)
        report_problem("登记册" + quoted_name(line.register_path) + "还不存在,导出的是空登记册");
    int status = write_export(line, held, opened, past);
    close_for_command(head);
    return status;
}
