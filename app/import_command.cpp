// labequip import: devices from a spreadsheet's CSV file, all of them or none.
#include "app/command_output.h"
#include "app/exchange_commands.h"
#include "app/database_access.h"
#include "app/register_access.h"
#include "exchange/messages.h"
#include "system/platform.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// ----- A signal that ends the run ------------------------------------------------------------
// Until the import's transaction is gathered, a hangup, a termination or Ctrl-C ends the run at once,
// saying the register is unchanged. From then on the signals are the_register: one that comes while the
// records are gathered gives the commit up, and the register is unchanged; one that has come by
// the commit point ends the run there, the import whole in the journal, which the next start
// completes; one that comes after it lets the import finish, and ends the run once it is reported.

const char* const stopped_unchanged = "导入因收到结束信号而停止,登记册不变";
const char* const stopped_in_journal = "导入因收到结束信号而停止;导入已完整写入日志,下次启动时会完成它";

// Whether a signal that ends the run came while the signals were the_register.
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

// The import's transaction committed with the signals the_register, as said above. Returns as
// commit_for_command does, unless a signal ended the run.
bool commit_import(command_register& the_register, change_op op, const record_source& source, std::string& problem)
{
    hold_ending_signals();
    record_source stoppable = [&](const std::function<void(const past_record&)>& emit, std::string& reason) {
        return source(emit, reason) && !stop_asked();
    };
    bool committed = commit_for_command(the_register, op, stoppable, problem, [] {
        if (stop_asked())
            stop_import(stopped_in_journal);
    });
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

// Whether the two records hold the same ten texts (the bytes after a terminator aside).
bool same_texts(const node& one, const node& other)
{
    for (int i = 0; i < field_count; ++i)
        if (field_text(one, static_cast<field>(i)) != field_text(other, static_cast<field>(i)))
            return false;
    return true;
}

// The register's records a piece at a time, in order, for comparing with the rows that replace them.
struct old_records {
    journaled_file& file;
    std::vector<record_image> piece;
    std::uint64_t first = 0;  // the position of piece[0]
};

constexpr std::size_t records_per_piece = 8192;

// The image at position, which is never before the last one asked for.
bool old_image(old_records& old, std::uint64_t position, const record_image*& image, std::string& reason)
{
    if (old.first == 0 || position >= old.first + old.piece.size()) {
        old.first = position;
        if (!read_images(old.file, position, records_per_piece, old.piece, reason))
            return false;
    }
    image = &old.piece[position - old.first];
    return true;
}

// Hands emit the journal's record of the row at position when its texts differ from the old one's.
bool replace_row(old_records& old, std::uint64_t position, const node& row,
                 const std::function<void(const past_record&)>& emit, std::string& reason)
{
    const record_image* before = nullptr;
    if (!old_image(old, position, before, reason))
        return false;
    node old_record{};
    if (before->present && before->length == record_size) {
        std::memcpy(&old_record, before->bytes, record_size);
        if (same_texts(old_record, row))
            return true;  // kept as it is, its bytes after the terminators too
    }
    past_record r;
    r.position = position;
    r.before = *before;
    r.after = whole_image(row);
    emit(r);
    return true;
}

// Hands emit a removal for each old position from first on (a partial record at the end too).
bool remove_rest(old_records& old, std::uint64_t first, const std::function<void(const past_record&)>& emit,
                 std::string& reason)
{
    std::uint64_t size = journaled_size(old.file);
    for (std::uint64_t position = first; (position - 1) * record_size < size; ++position) {
        const record_image* before = nullptr;
        if (!old_image(old, position, before, reason))
            return false;
        past_record r;
        r.position = position;
        r.before = *before;
        emit(r);
    }
    return true;
}

// Hands emit the journal's record of the row appended at position: only a partial record at the
// file's end lies where a new one goes, and is its before image.
bool append_row(journaled_file& file, std::uint64_t position, const node& row,
                const std::function<void(const past_record&)>& emit, std::string& reason)
{
    past_record r;
    r.position = position;
    if ((position - 1) * record_size < journaled_size(file) && !read_image(file, position, r.before, reason))
        return false;
    r.after = whole_image(row);
    emit(r);
    return true;
}

// Imports the CSV text's rows into the claimed register, whose records head holds (none when
// replacing), as they are read: appended after the register's records, or, replacing, each row
// compared with the record at its position and only a position whose texts differ put into the
// journal. No row is the_register: a million rows the_register as records took 120 MB (bench/README.md). The
// transaction is committed only when every row proved sound, and an import that adds no row
// commits none. Returns the exit status.
int import_streamed(const import_command_options& options, command_register& the_register, record_list& head,
                    std::string& csv)
{
    import_result result;
    journaled_file& file = command_register_file(the_register);
    old_records old{file, {}, 0};
    bool replacing = options.importing.replace;
    std::uint64_t existing = replacing ? 0 : record_count(&head);
    bool no_rows = false;
    record_source source = [&](const std::function<void(const past_record&)>& emit, std::string& reason) {
        record_list none{};
        std::uint64_t position = existing;
        bool read = true;
        result = import_csv_each(csv, replacing ? &none : &head, options.importing, [&](const node& record) {
            ++position;
            read = !stop_asked() && (replacing ? replace_row(old, position, record, emit, reason)
                                               : append_row(file, position, record, emit, reason));
            return read;
        });
        // A fault in the file gives the commit up without a reason: the faults are said instead.
        // So does a file of no row to append, which changes nothing.
        if (!read || result.status != import_status::ok)
            return false;
        no_rows = !replacing && result.count == 0;
        return replacing ? remove_rest(old, position + 1, emit, reason) : !no_rows;
    };
    std::string problem;
    bool committed = commit_import(the_register, replacing ? change_op::replace : change_op::import, source, problem);
    if (!problem.empty())
        report_problem(problem);
    if (result.status == import_status::faults || result.status == import_status::doubtful_encoding)
        return report_refused(result);
    if (!committed && !no_rows)
        return 1;
    report_done(outcome(options, result, existing + result.count));
    return 0;
}

// Hands emit the new records, at the positions after the_register's last record.
bool append_rows(const command_register& the_register, const record_list& records, std::uint64_t position,
                 const std::function<void(const past_record&)>& emit, std::string& reason)
{
    bool read = true;
    walk(&records, [&](const node& record) {
        read =
            read && !stop_asked() && append_row(command_register_file(the_register), position++, record, emit, reason);
    });
    return read;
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
        record_source source = [&](const std::function<void(const past_record&)>& emit, std::string& reason) {
            return append_rows(the_register, result.records, existing + 1, emit, reason);
        };
        change_op op = options.importing.replace ? change_op::replace : change_op::import;
        std::string problem;
        if (!commit_import(the_register, op, source, problem)) {
            if (!problem.empty())
                report_problem(problem);
            return 1;
        }
    }
    report_done(outcome(options, result, total));
    return 0;
}

// Checks the CSV text against the register whose records head holds and, when every row is
// sound, commits the new records after the register's as one transaction. Returns the exit
// status.
int import_into(const import_command_options& options, command_register& the_register, record_list& head,
                std::string& csv)
{
    import_result result = import_csv(csv, &head, options.importing);
    int status = commit_imported(options, the_register, head, result);
    release_records(&result.records);
    return status;
}

// ----- Into a database -----------------------------------------------------------------------

// The change an import makes of the register the_register in db, whose devices are loaded into old: the
// imported records appended, or, replacing, each position whose texts differ written, the new
// ones added and the old ones beyond removed.
std::vector<device_change> import_changes(const database_register& db, const record_list& old,
                                          const record_list& imported, bool replacing)
{
    std::vector<device_change> changes;
    std::size_t loaded = loaded_count(db);
    std::size_t position = 0;
    // Where the old device at position lies, walked along with the imported records.
    std::size_t run = 0;
    std::size_t index = 0;
    walk(&imported, [&](const node& record) {
        ++position;
        if (!replacing || position > loaded) {
            changes.push_back({0, 0, false, &record});
            return;
        }
        while (index == old.runs[run].count) {
            ++run;
            index = 0;
        }
        if (!same_texts(*record_at(old.runs[run], index++), record))
            changes.push_back({static_cast<std::int64_t>(position), 0, false, &record});
    });
    if (replacing)
        for (std::size_t gone = loaded; gone > position; --gone)
            changes.push_back({static_cast<std::int64_t>(gone), 0, true, nullptr});
    return changes;
}

// Imports the CSV text into the register in a database, as one transaction: checked against the
// devices the register holds, and replacing only while no dialogue has the register open.
// Holds the register in db for the import, alone where it replaces every device, and loads its
// devices into head. Returns false with problem, the message for report_problem.
bool hold_database_for_import(database_register& db, const std::string& conninfo, const import_command_options& options,
                              record_list& head, std::string& problem)
{
    std::string label = database_label(conninfo);
    std::string reason;
    if (options.importing.replace && !options.dry_run) {
        register_open locked = lock_for_replace(db, reason);
        if (locked == register_open::held_elsewhere)
            problem = label + "中的登记册正在对话中使用,不能替换,未做任何改动";
        else if (locked != register_open::opened)
            problem = label + "中的登记册无法加锁(" + reason + "),未做任何改动";
        if (locked != register_open::opened)
            return false;
    }
    register_open loaded = load_devices(db, head, reason);
    if (loaded == register_open::opened)
        return true;
    problem = loaded == register_open::out_of_memory ? "内存不足,未写入任何数据"
                                                     : "无法读取" + label + "中的登记册(" + reason + ")";
    return false;
}

int import_into_database(const std::string& conninfo, const import_command_options& options, std::string& csv)
{
    database_register db;
    std::string problem;
    if (!open_database_for_command(conninfo, true, db, problem)) {
        report_problem(problem);
        return 1;
    }
    record_list head{};
    import_result result;
    auto finish = [&](int s) {
        release_records(&result.records);
        release_records(&head);
        disconnect_database(db);
        return s;
    };
    if (!hold_database_for_import(db, conninfo, options, head, problem)) {
        report_problem(problem);
        return finish(1);
    }
    // Replacing, the file's numbers are not checked against the devices it replaces.
    record_list none{};
    result = import_csv(csv, options.importing.replace ? &none : &head, options.importing);
    if (result.status != import_status::ok)
        return finish(report_refused(result));
    std::size_t total = options.importing.replace ? result.count : loaded_count(db) + result.count;
    std::vector<device_change> changes = import_changes(db, head, result.records, options.importing.replace);
    if (!options.dry_run && !changes.empty()) {
        change_op op = options.importing.replace ? change_op::replace : change_op::import;
        std::string reason;
        // The server commits all of it or nothing: a signal is taken before or after that.
        hold_ending_signals();
        // The devices the register holds as the import commits, others' committed meanwhile too.
        std::int64_t held = 0;
        commit_result committed = commit_database_change(db, op, changes, reason, &held);
        if (!options.importing.replace)
            total = static_cast<std::size_t>(held);
        if (committed != commit_result::committed) {
            report_problem("无法写入" + database_label(conninfo) + "(" + reason + "),登记册不变");
            if (stop_asked())
                stop_import(stopped_unchanged);
            return finish(1);
        }
    }
    report_done(outcome(options, result, total));
    return finish(0);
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
    if (!where.database.empty())
        return import_into_database(where.database, options, csv);
    record_list head{};
    register_reading reading = options.importing.replace ? register_reading::lock_only : register_reading::records;
    command_register the_register;
    register_open opened = open_for_command(where, reading, !options.dry_run, the_register, head, problem);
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
