// Where a command's output goes.
#include "app/output_sink.h"

#include "app/command_output.h"

namespace {

// What became of the output file when its command failed.
std::string what_became_of(const output_sink& sink)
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
std::string not_written_problem(const output_sink& sink, const std::string& reason)
{
    return "无法写入" + quoted_name(sink.path) + reason_in_message(reason) + what_became_of(sink);
}

}  // namespace

// The sink is filled in before anything can fail, so the later calls can tell from to_file alone
// whether sink.file is in use; for standard output it stays untouched.
bool open_sink(const std::string& path, const char* doing, output_sink& sink, std::string& problem)
{
    sink.to_file = !path.empty();
    sink.path = path;
    if (!sink.to_file)
        return true;
    std::string reason;
    if (!begin_output_file(sink.path, sink.file, reason)) {
        problem = "无法写入" + quoted_name(sink.path) + reason_in_message(reason);
        return false;
    }
    // Which way applies is known only once begin_output_file has looked at the path, and the
    // warning still comes before the first piece overwrites old bytes.
    if (sink.file.way == output_way::in_place)
        report_problem(quoted_name(sink.path) +
                       "无法由旁边的新文件替换而保持原样(它属于别人、有别的名称,"
                       "或所在文件夹不能新建文件),将直接改写;" +
                       doing + "中途若被终止,它将只写了一部分");
    return true;
}

bool send_to_sink(output_sink& sink, std::string& piece, std::string& problem)
{
    if (!sink.to_file) {
        bool sent = send_to_standard_output(piece, problem);
        piece.clear();
        return sent;
    }
    std::string reason;
    bool sent = write_output_file(sink.file, piece.data(), piece.size(), reason);
    // Emptied on failure too, so the caller can refill the same string without sending a piece
    // twice.
    piece.clear();
    if (!sent) {
        abandon_output_file(sink.file);
        // Abandoning resets the handle and temp_path but leaves way as it was, which
        // what_became_of still reads here.
        problem = not_written_problem(sink, reason);
    }
    return sent;
}

bool finish_sink(output_sink& sink, std::string& problem)
{
    std::string reason;
    // A failed commit_output_file has already abandoned the file, so only the message is left to
    // make.
    if (!sink.to_file || commit_output_file(sink.file, reason))
        return true;
    problem = not_written_problem(sink, reason);
    return false;
}

void abandon_sink(output_sink& sink)
{
    // Does nothing more after a failed send, which left the handle at -1 and temp_path empty.
    if (sink.to_file)
        abandon_output_file(sink.file);
}

bool writes_register(const std::string& path, const std::vector<std::string>& paths)
{
    // An empty path is standard output and matches nothing; the first match ends the search, so
    // the problem is reported once.
    for (const std::string& file_path : paths)
        if (!path.empty() && output_would_write(path, file_path)) {
            report_problem("输出文件" + quoted_name(path) + "就是登记册本身,未做任何改动");
            return true;
        }
    return false;
}
