// labequip report: the register's figures for a period, gathered once over its table of calls
// and written as a page or as JSON.
#include "app/report_command.h"

#include "app/command_output.h"
#include "app/output_sink.h"
#include "app/register_access.h"
#include "documents/report.h"
#include "system/file_calls.h"
#include "system/platform.h"

namespace {

// The period the options ask, as of now: a given year whole, this year up to now, or from and to.
// Returns false with problem when it has not begun.
bool period_asked(const report_command_options& options, std::int64_t now, report_request& asked, std::string& problem)
{
    calendar_date today{};
    local_date_of(now, today);
    int year = options.year_given ? options.year : today.year;
    std::int64_t next_year = 0;
    if (!options.from_given &&
        (!local_date_start({year, 1, 1}, asked.from) || !local_date_start({year + 1, 1, 1}, next_year))) {
        problem = "无法确定 " + std::to_string(year) + " 年在本地时间中的起止";
        return false;
    }
    asked.to = options.from_given ? (options.to_given ? options.to : now) : next_year - 1;
    if (options.from_given)
        asked.from = options.from;
    if (asked.from > now) {
        problem = "报表的期间从 " + time_text(asked.from, time_style::to_the_second) + " 开始,还没有到";
        return false;
    }
    return true;
}

// The message for what stopped the gathering.
std::string gathering_problem(const command_register& the_register, report_gathered gathered, const failure& reason)
{
    std::string what = command_register_name(the_register);
    if (gathered == report_gathered::history_unreadable)
        what += the_register.store == store_kind::database ? "的历史" : "的日志";
    if (gathered == report_gathered::scans_unreadable)
        what += "的清点记录";
    return "无法读取" + what + reason_in_message(reason);
}

// Writes the document whole to where the options send it. Returns the exit status.
int send_document(const report_command_options& options, const std::string& document)
{
    output_sink sink;
    std::string problem;
    if (!open_sink(options.output_path, "写报表", sink, problem)) {
        report_problem(problem);
        return 1;
    }
    for (std::size_t at = 0; at < document.size(); at += output_piece_size) {
        std::string piece = document.substr(at, output_piece_size);
        if (!send_to_sink(sink, piece, problem)) {
            report_problem(problem);
            return 1;
        }
    }
    if (!finish_sink(sink, problem)) {
        report_problem(problem);
        return 1;
    }
    return 0;
}

// Gathers and writes the report of the register held. Returns the exit status.
int write_report(const report_command_options& options, const command_register& the_register, report_request& asked)
{
    asked.register_name = command_register_label(the_register);
    asked.in_database = the_register.store == store_kind::database;
    report_figures figures;
    failure reason;
    report_gathered gathered = gather_report(the_register.hold, asked, figures, reason);
    if (gathered != report_gathered::done) {
        report_problem(gathering_problem(the_register, gathered, reason));
        return 1;
    }
    std::string document;
    if (options.format == report_format::json)
        write_report_json(figures, document);
    else
        write_report_page(figures, document);
    return send_document(options, document);
}

}  // namespace

int run_report(const register_choice& where, const report_command_options& options)
{
    report_request asked;
    asked.made_at = files.clock();
    asked.made_by = files.user_name();
    std::string problem;
    if (!period_asked(options, asked.made_at, asked, problem)) {
        report_problem(problem);
        return 2;
    }
    command_register the_register;
    record_list head{};
    register_open opened{};
    if (!open_for_output(where, options.output_path, the_register, head, opened))
        return 1;
    int status = 1;
    if (opened == register_open::missing)
        report_problem(command_register_name(the_register) + "还不存在,没有可以报告的设备");
    else
        status = write_report(options, the_register, asked);
    close_for_command(the_register, head);
    return status;
}
