// labequip export: the register written for spreadsheets and other programs.
#include "app/command_output.h"
#include "app/exchange_commands.h"
#include "app/history_command.h"
#include "app/output_sink.h"
#include "app/register_access.h"
#include "exchange/messages.h"
#include "system/platform.h"

namespace {

// Hands every record of the register to take, one at a time, until take returns false. Returns
// false with problem, the message for report_problem, when the register could not be read. Once
// take has stopped, neither what it returns nor problem is looked at.
using record_reader = std::function<bool(const std::function<bool(const node&)>& take, std::string& problem)>;

// Writes every record of the register, read one at a time by read. Returns the exit status.
int write_export(const export_command_options& options, const record_reader& read_records)
{
    output_sink sink;
    std::string problem;
    if (!open_sink(options.output_path, "导出", sink, problem)) {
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
            sent = piece.size() < output_piece_size || send_to_sink(sink, piece, unsent);
            return sent;
        },
        problem);
    if (!sent) {
        report_problem(unsent);
        return 1;
    }
    if (!read) {
        report_problem(problem);
        abandon_sink(sink);
        return 1;
    }
    export_end(state, piece);
    if (!send_to_sink(sink, piece, problem) || !finish_sink(sink, problem)) {
        report_problem(problem);
        return 1;
    }
    return status_after_faults(state.faults);
}

}  // namespace

int run_export(const register_choice& where, const export_command_options& options)
{
    // The records are read one at a time as they are written: a register of a million devices
    // is never held whole, nor a million records made and freed (bench/README.md has the figures).
    command_register the_register;
    record_list head{};
    register_open opened{};
    if (!open_for_output(where, options.output_path, the_register, head, opened))
        return 1;
    std::string problem;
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
