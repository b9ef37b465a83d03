// labequip history: what the journal remembers, written for people and programs; and the
// register's past, rebuilt for export --as-of.
#include "app/history_command.h"

#include "app/command_output.h"
#include "exchange/messages.h"
#include "text/time_text.h"
#include "system/platform.h"

#include <cstring>

namespace {

// The register's history as a message names it: the data file's journal, the database's changes.
std::string history_name(const command_register& the_register)
{
    // A data file's label is quoted as a name the user gave; a database's label goes into the
    // message as it stands.
    std::string label = command_register_label(the_register);
    if (the_register.store == store_kind::database)
        return label + "中登记册的历史";
    return "登记册" + quoted_name(label) + "的日志";
}

// Writes the history of the_register as the options ask. Returns the exit status.
int write_history(const history_command_options& options, const command_register& the_register)
{
    // The writer is set up in the first callback below, from the changes that happened; the entry
    // callback and history_end depend on it, so that callback has to run before any entry is
    // written.
    history_writer writer;
    std::string piece;
    bool sent = true;
    std::string unsent;
    failure reason;
    bool read = register_history(
        the_register.hold, options.filter,
        [&](const std::vector<past_change>& happened) {
            writer = start_history(options.shown, happened);
            history_begin(writer, piece);
        },
        [&](const history_entry& entry) {
            history_entry_text(writer, entry, piece);
            if (sent && piece.size() >= output_piece_size)
                sent = send_in_format(options.shown, piece, unsent);
        },
        reason);
    // A write that failed does not stop the reading, and is said before what the reading met after it.
    if (!sent)
        report_problem(unsent);
    // Pieces already sent stay on standard output, while what piece still holds is dropped and
    // history_end is not written, so the exit status is what tells the output is incomplete.
    if (!read) {
        report_problem("无法读取" + history_name(the_register) + reason_in_message(reason));
        return 1;
    }
    // The failed write was reported above, before any reading fault, so only the status is left to
    // return.
    if (!sent)
        return 1;
    // The ending joins whatever has gathered since the last full piece, so a history shorter than
    // output_piece_size goes out in this single send.
    history_end(writer, piece);
    if (!send_in_format(options.shown, piece, unsent)) {
        report_problem(unsent);
        return 1;
    }
    return status_after_faults(writer.faults);
}

}  // namespace

int run_history(const register_choice& where, const history_command_options& options)
{
    record_list head{};
    command_register the_register;
    std::string problem;
    // The history is read through the register's hold, not from its current records, so only the
    // lock is asked for and write_history is never given head.
    register_open opened = open_for_command(where, register_reading::lock_only, false, the_register, head, problem);
    // A refused open returns without close_for_command; once past this check, write_history hands
    // back its faults as a status, so the register is closed whatever came of the writing.
    if (!command_may_go_on(opened)) {
        report_problem(problem);
        return 1;
    }
    int status = write_history(options, the_register);
    close_for_command(the_register, head);
    return status;
}

bool open_past_for_command(const command_register& the_register, std::int64_t moment, std::string& problem)
{
    std::int64_t earliest = 0;
    failure reason;
    // The check fills earliest along with its verdict, and the refusals below use it to tell the
    // user which moment can still be exported.
    as_of_check check = register_check_moment(the_register.hold, moment, earliest, reason);
    std::string name = command_register_name(the_register);
    // This is composed before the verdict is looked at, and means something only in the cases that
    // put it in their message; the others ignore it.
    std::string when = time_text(earliest, time_style::exact);
    bool in_database = the_register.store == store_kind::database;
    switch (check) {
    case as_of_check::showable:
        return true;
    case as_of_check::no_history:
        problem = in_database ? name + "还没有修改历史,无法导出过去某一时间的登记册"
                              : name + "没有修改日志,无法导出过去某一时间的登记册";
        return false;
    case as_of_check::before_first:
        problem = in_database ? "历史从 " + when + " 开始,无法导出更早的登记册;最早可导出的时间是 " + when
                              : name + "的日志中没有这个时间以前的记录,最早可导出 " + when + " 时的登记册";
        return false;
    // Here the one time serves twice: it is when another program changed the register, and also
    // the earliest moment that can be exported, since the journal cannot be followed back past
    // that change.
    case as_of_check::before_outside:
        problem = name + "在 " + when + " 被其他程序修改过,日志不能越过这次修改倒推,最早可导出这个时间的登记册";
        return false;
    case as_of_check::before_damaged:
        problem = name + "的日志中有损坏的记录,日志不能越过它倒推,最早可导出 " + when + " 时的登记册";
        return false;
    case as_of_check::unreadable:
        problem = "无法读取" + history_name(the_register) + reason_in_message(reason);
        return false;
    }
    // Every case above returns, so this is reached only by a value outside those listed; it
    // refuses the moment and leaves problem as the caller passed it.
    return false;
}

bool read_past_for_command(const command_register& the_register, std::int64_t moment,
                           const std::function<bool(const node&)>& take, std::string& problem)
{
    failure reason;
    // The records go straight from the store to take, so write_export can send a past register in
    // pieces just as it sends the present one.
    bool read = register_each_record_at(the_register.hold, moment, take, reason);
    if (!read)
        problem = "无法读取" + command_register_name(the_register) + reason_in_message(reason);
    return read;
}
