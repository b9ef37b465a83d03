// labequip export: the register written for spreadsheets and other programs.
#include "app/command_output.h"
#include "app/exchange_commands.h"
#include "app/history_command.h"
#include "app/output_file.h"
#include "app/register_access.h"
#include "exchange/messages.h"
#include "system/platform.h"

namespace {

// Where the export goes: standard output, or the output file, written as begin_output_file
// chooses.
struct export_sink {
    bool to_file = false;
    std::string path;
    output_file file{};
};

// Opens where the export goes. Returns false with problem, the message for report_problem, when
// the output file cannot be written. That the file will be written over in place is said on
// standard error here, as the export goes on.
bool open_sink(const export_command_options& options, export_sink& sink, std::string& problem)
{
    sink.to_file = !options.output_path.empty();
    sink.path = options.output_path;
    if (!sink.to_file)
        return true;
    std::string reason;
    if (!begin_output_file(sink.path, sink.file, reason)) {
        problem = "无法写入" + quoted_name(sink.path) + reason_in_message(reason);
        return false;
    }
    if (sink.file.way == output_way::in_place)
        report_problem(quoted_name(sink.path) +
                       "无法由旁边的新文件替换而保持原样(它属于别人、有别的名称,"
                       "或所在文件夹不能新建文件),将直接改写;导出中途若被终止,它将只写了一部分");
    return true;
}

// What became of the output file when its export failed.
std::string what_became_of(const export_sink& sink)
{
    switch (sink.file.way) {
    case output_way::replaced:
        return ",该文件不变";
    case output_way::in_place:
        return ",该文件只写了一部分";
    case output_way::as_is:
        break;
    }
    return "";
}

// The message that the output file could not be written, and what became of it.
std::string not_written_problem(const export_sink& sink, const std::string& reason)
{
    return "无法写入" + quoted_name(sink.path) + reason_in_message(reason) + what_became_of(sink);
}

// Sends the piece and empties it. Returns false with problem, the message for report_problem,
// when it could not be written; an output file is then given up.
bool send(export_sink& sink, std::string& piece, std::string& problem)
{
    if (!sink.to_file) {
        bool sent = send_to_standard_output(piece, problem);
        piece.clear();
        return sent;
    }
    std::string reason;
    bool sent = write_output_file(sink.file, piece.data(), piece.size(), reason);
    piece.clear();
    if (!sent) {
        abandon_output_file(sink.file);
        problem = not_written_problem(sink, reason);
    }
    return sent;
}

// Puts the output file in place, written whole. Returns false with problem, the message for
// report_problem, when it could not be.
bool finish_sink(export_sink& sink, std::string& problem)
{
    std::string reason;
    if (!sink.to_file || commit_output_file(sink.file, reason))
        return true;
    problem = not_written_problem(sink, reason);
    return false;
}

// Hands every record of the register to take, one at a time, until take returns false. Returns
// false with problem, the message for report_problem, when the register could not be read. Once
// take has stopped, neither what it returns nor problem is looked at.
using record_reader = std::function<bool(const std::function<bool(const node&)>& take, std::string& problem)>;

// Writes every record of the register, read one at a time by read. Returns the exit status.
int write_export(const export_command_options& options, const record_reader& read_records)
{
    export_sink sink;
    std::string problem;
    if (!open_sink(options, sink, problem)) {
        report_problem(problem);
        return 1;
    }
    export_state state = start_export(options.exporting);
    std::string piece;
    piece.reserve(output_piece_size * 2);
    export_begin(state, piece);
    bool sent = true;
    std::string unsent;
    bool read = read_records(
        [&](const node& record) {
            export_record(state, record, piece);
            sent = piece.size() < output_piece_size || send(sink, piece, unsent);
            return sent;
        },
        problem);
    if (!sent) {
        report_problem(unsent);
        return 1;
    }
    if (!read) {
        report_problem(problem);
        if (sink.to_file)
            abandon_output_file(sink.file);
        return 1;
    }
    export_end(state, piece);
    if (!send(sink, piece, problem) || !finish_sink(sink, problem)) {
        report_problem(problem);
        return 1;
    }
    for (const export_fault& fault : state.faults)
        report_problem(describe_export_fault(fault));
    return state.faults.empty() ? 0 : 1;
}

// Whether --output names one of the files the register is kept in (paths: its data file, its
// journals), through links or another name, or where one of them is to be made: written over
// one, the export would put a spreadsheet's text where the records or their history were. Says
// so when it does.
bool writes_register(const export_command_options& options, const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        if (!options.output_path.empty() && output_would_write(options.output_path, path)) {
            report_problem("输出文件" + quoted_name(options.output_path) + "就是登记册本身,未做任何改动");
            return true;
        }
    return false;
}

}  // namespace

int run_export(const register_choice& where, const export_command_options& options)
{
    command_register the_register;
    if (writes_register(options, command_register_files(where, the_register)))
        return 1;
    // The records are read one at a time as they are written: a register of a million devices
    // is never held whole, nor a million records made and freed (bench/README.md has the figures).
    record_list head{};
    std::string problem;
    register_open opened = open_for_command(where, register_reading::lock_only, false, the_register, head, problem);
    if (!command_may_go_on(opened)) {
        report_problem(problem);
        return 1;
    }
    if (opened != register_open::missing && writes_register(options, command_register_files(where, the_register))) {
        close_for_command(the_register, head);
        return 1;
    }
    if (options.as_of_given && !open_past_for_command(the_register, options.as_of, problem)) {
        report_problem(problem);
        close_for_command(the_register, head);
        return 1;
    }
    if (opened == register_open::missing)
        report_problem(command_register_name(the_register) + "还不存在,导出的是空登记册");
    int status = write_export(options, [&](const std::function<bool(const node&)>& take, std::string& unread) {
        if (options.as_of_given)
            return read_past_for_command(the_register, options.as_of, take, unread);
        return read_for_command(the_register, take, unread);
    });
    close_for_command(the_register, head);
    return status;
}
