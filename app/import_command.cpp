// labequip import: devices from a spreadsheet's CSV file, all of them or none.
#include "app/command_output.h"
#include "app/exchange_commands.h"
#include "app/register_access.h"
#include "exchange/messages.h"
#include "system/platform.h"

#include <cstdint>

namespace {

// ----- A signal that ends the run ------------------------------------------------------------
// Until the import's transaction is gathered, a hangup, a termination or Ctrl-C ends the run at once,
// saying the register is unchanged. From then on the signals are held: one that comes while the
// records are gathered gives the commit up, and the register is unchanged; one that has come by
// the commit point ends the run there, the import whole in the journal, which the next start
// completes; one that comes after it lets the import finish, and ends the run once it is reported.

const char* const stopped_unchanged = "导入因收到结束信号而停止,登记册不变";
const char* const stopped_in_journal = "导入因收到结束信号而停止;导入已完整写入日志,下次启动时会完成它";

// Whether a signal that ends the run came while the signals were held.
bool stop_asked()
{
    return ending_signal() != 0;
}

// Says what became of the register, and ends the run as the signal that came ends it.
[[noreturn]] void stop_import(const char* what)
{
    report_problem(what);
    end_by_signal(ending_signal());
}

// The import's transaction committed with the signals held, as said above. Returns as
// commit_for_command does, unless a signal ended the run.
bool commit_import(command_register& the_register, change_op op, const row_source& rows, std::string& problem,
                   std::uint64_t* records_held = nullptr)
{
    hold_ending_signals();
    row_source stoppable = [&](const record_taker& take, std::string& reason) {
        return rows(take, reason) && !stop_asked();
    };
    bool committed = commit_for_command(
        the_register, op, stoppable, problem,
        [] {
            if (stop_asked())
                stop_import(stopped_in_journal);
        },
        records_held);
    if (!committed && stop_asked()) {
        if (!problem.empty())
            report_problem(problem);
        stop_import(stopped_unchanged);
    }
    return committed;
}

// Reports the import's outcome; a signal that came after its commit point then ends the run.
void report_done(const std::string& outcome)
{
    report_result(outcome);
    if (stop_asked())
        end_by_signal(ending_signal());
}

// ----- Reading the file ------------------------------------------------------------------------

// Standard input, and a file whose size is not known ahead, are read in pieces of this size.
constexpr std::size_t piece_size = 1 << 20;

// Reads the whole of an open file into bytes. A regular file's size is taken first, so that
// the text is read into one allocation of its size and never copied.
bool read_whole(file_reader& file, std::string& bytes, std::string& reason)
{
    std::uint64_t size = 0;
    if (regular_file_size(file, size))
        bytes.reserve(static_cast<std::size_t>(size) + piece_size);
    for (;;) {
        std::size_t at = bytes.size();
        bytes.resize(at + piece_size);
        long got = read_file(file, &bytes[at], piece_size, reason);
        if (got < 0)
            return false;
        bytes.resize(at + static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < piece_size)
            return true;
    }
}

// Reads the file to import, or standard input for "-". Returns false with problem, the message
// for report_problem, when it cannot be read.
bool read_input(const std::string& name, std::string& bytes, std::string& problem)
{
    std::string reason;
    if (name == standard_input_name) {
        file_reader input = standard_input_reader();
        if (read_whole(input, bytes, reason))
            return true;
        problem = "无法读取标准输入" + reason_in_message(reason) + ",未做任何改动";
        return false;
    }
    file_reader file{};
    switch (open_for_reading(name, file, reason)) {
    case open_result::missing:
        problem = "找不到要导入的文件" + quoted_name(name) + ",未做任何改动";
        return false;
    case open_result::failed:
        problem = "无法打开要导入的文件" + quoted_name(name) + reason_in_message(reason) + ",未做任何改动";
        return false;
    case open_result::opened:
        break;
    }
    bool read = read_whole(file, bytes, reason);
    close_reader(file);
    if (!read)
        problem = "无法读取要导入的文件" + quoted_name(name) + reason_in_message(reason) + ",未做任何改动";
    return read;
}

// Names the faults kept in full and counts them all.
void report_faults(const import_result& result)
{
    for (const import_fault& fault : result.faults)
        report_problem(describe_import_fault(fault, result.read_as));
    std::string hint = import_encoding_hint(result);
    if (!hint.empty())
        report_problem(hint);
    std::string total = "文件中共有 " + std::to_string(result.fault_count) + " 处错误";
    if (result.fault_count > result.faults.size())
        total += "(以上是前 " + std::to_string(result.faults.size()) + " 处)";
    report_problem(total + ",未写入任何数据");
}

// What the import did, or for a dry run would do, in one line, with the encoding the file was
// read in.
std::string outcome(const import_command_options& options, const import_result& result, std::size_t total)
{
    std::string devices = " " + std::to_string(result.count) + " 台设备";
    std::string read_as = std::string("(文件按 ") + file_encoding_name(result.read_as) + " 读取)";
    if (options.dry_run) {
        std::string would = options.importing.replace
                                ? "登记册将由导入的" + devices + "组成"
                                : "将添加" + devices + ",登记册将有 " + std::to_string(total) + " 台设备";
        return "试运行: 文件无误," + would + read_as + ";未写入任何数据";
    }
    return (options.importing.replace ? "登记册现由导入的" + devices + "组成"
                                      : "已添加" + devices + ",登记册现有 " + std::to_string(total) + " 台设备") +
           read_as;
}

// Says why the import wrote nothing, for a result that is no success. Returns the exit status.
int report_refused(const import_result& result)
{
    if (result.status == import_status::out_of_memory)
        report_problem("内存不足,未写入任何数据");
    else if (result.status == import_status::doubtful_encoding)
        report_problem(describe_doubtful_encoding());
    else
        report_faults(result);
    return 1;
}

// Imports the CSV text's rows into the held register, whose records head holds (none when
// replacing), handing them to the store as they are read: the store commits them as one change,
// only when every row proved sound, and an import that adds no row commits none. Returns the exit
// status.
int import_streamed(const import_command_options& options, command_register& the_register, record_list& head,
                    std::string& csv)
{
    import_result result;
    bool replacing = options.importing.replace;
    std::uint64_t existing = replacing ? 0 : record_count(&head);
    row_source rows = [&](const record_taker& take, std::string&) {
        record_list none{};
        bool read = true;
        result = import_csv_each(csv, replacing ? &none : &head, options.importing, [&](const node& record) {
            read = !stop_asked() && take(record);
            return read;
        });
        // A fault in the file gives the commit up without a reason: the faults are said instead.
        return read && result.status == import_status::ok;
    };
    std::string problem;
    // The count said is the register's as the rows committed: others may commit at the same time.
    std::uint64_t held = 0;
    bool committed =
        commit_import(the_register, replacing ? change_op::replace : change_op::import, rows, problem, &held);
    if (!problem.empty())
        report_problem(problem);
    if (result.status == import_status::faults || result.status == import_status::doubtful_encoding)
        return report_refused(result);
    if (!committed)
        return 1;
    report_done(outcome(options, result, held != 0 && !replacing ? held : existing + result.count));
    return 0;
}

// Commits the imported records, when every row proved sound, after the register's as one
// transaction. Returns the exit status.
int commit_imported(const import_command_options& options, command_register& the_register, record_list& head,
                    import_result& result)
{
    if (result.status != import_status::ok)
        return report_refused(result);
    std::size_t existing = options.importing.replace ? 0 : record_count(&head);
    std::size_t total = existing + result.count;
    // Appending nothing changes nothing, so the register is left as it is.
    if (!options.dry_run && result.count > 0) {
        row_source rows = [&](const record_taker& take, std::string&) {
            bool read = true;
            walk(&result.records, [&](const node& record) { read = read && !stop_asked() && take(record); });
            return read;
        };
        change_op op = options.importing.replace ? change_op::replace : change_op::import;
        std::string problem;
        if (!commit_import(the_register, op, rows, problem)) {
            if (!problem.empty())
                report_problem(problem);
            return 1;
        }
    }
    report_done(outcome(options, result, total));
    return 0;
}

// Checks the CSV text against the register whose records head holds (none when replacing: the
// file's numbers are not checked against the devices it replaces) and, when every row is sound,
// commits the new records after the register's as one transaction. Returns the exit status.
int import_into(const import_command_options& options, command_register& the_register, record_list& head,
                std::string& csv)
{
    record_list none{};
    import_result result = import_csv(csv, options.importing.replace ? &none : &head, options.importing);
    int status = commit_imported(options, the_register, head, result);
    release_records(&result.records);
    return status;
}

}  // namespace

int run_import(const register_choice& where, const import_command_options& options)
{
    end_command_on_signal(problem_line(stopped_unchanged));
    std::string csv;
    std::string problem;
    if (!read_input(options.input_path, csv, problem)) {
        report_problem(problem);
        return 1;
    }
    // Replacing every device, the register is held alone, and its records are not read to check
    // the file's numbers against (a store that compares each row with the record it replaces
    // reads them itself).
    record_list head{};
    bool replacing = options.importing.replace;
    command_register the_register;
    register_open opened =
        open_for_rows(where, replacing && !options.dry_run, !replacing, !options.dry_run, the_register, head, problem);
    if (!command_may_go_on(opened)) {
        report_problem(problem);
        return 1;
    }
    // A register that is missing is claimed only once the file proved sound, so that a failed
    // import leaves none behind: its records are made first.
    bool streamed = !options.dry_run && opened == register_open::opened;
    int status =
        streamed ? import_streamed(options, the_register, head, csv) : import_into(options, the_register, head, csv);
    close_for_command(the_register, head);
    return status;
}
