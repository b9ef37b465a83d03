// Reading the command line, and running what it asks.
#include "app/command_line.h"

#include "app/command_output.h"
#include "app/init_command.h"
#include "app/check_command.h"
#include "app/exchange_commands.h"
#include "app/history_command.h"
#include "app/labels_command.h"
#include "app/menu.h"
#include "exchange/columns.h"
#include "exchange/messages.h"
#include "text/time_text.h"
#include "register/register.h"
#include "ui/reasons.h"
#include "system/encoding.h"
#include "system/platform.h"
#include "text/gbk_characters.h"
#include "text/utf8.h"

#include <cstdio>
#include <cstring>

namespace {

// ----- What a word may be ------------------------------------------------------------------------

// A set of commands, one bit for each.
using command_set = unsigned;

constexpr command_set just(command what)
{
    return 1u << static_cast<unsigned>(what);
}

// The set of an option that stands anywhere: before any command (the dialogue's) and after each.
constexpr command_set every_command = ~0u;

struct known_option;

// The line being read: what it holds so far, and what a later word must agree with.
struct parse_state {
    command_line& line;
    std::string& problem;
    bool command_given = false;
    bool options_ended = false;  // after "--" every word is a name
    bool operand_given = false;  // the name the command takes after it (import's file, history's number)
    std::vector<const known_option*> given = {};
    bool encoding_given = false;
    bool file_given = false;
};

// An option: its name, whether a value follows it, the commands it serves, and what sets what it
// says (value is empty for an option that takes none). A reader returns false with the problem.
struct known_option {
    const char* name;
    bool takes_value;
    command_set commands;
    bool (*read)(parse_state& state, const known_option& option, std::string_view value);
};

// A command's word, what reads the name it takes after it (nullptr: it takes none), and whether
// it takes any number of them.
struct command_word {
    const char* word;
    command what;
    bool (*read_operand)(parse_state& state, const std::string& word);
    bool many_operands = false;
};

// The values --format and --encoding take.
constexpr const char* csv_name = "csv";
constexpr const char* json_name = "json";
constexpr const char* utf8_name = "utf-8";
constexpr const char* gbk_name = "gbk";
constexpr const char* table_name = "table";
constexpr const char* html_name = "html";

std::string option_problem(const known_option& option, const std::string& what)
{
    return std::string("选项 ") + option.name + " " + what;
}

// Notes why the command line is refused. Returns false, the refusal.
bool refuse(parse_state& state, const std::string& problem)
{
    state.problem = problem;
    return false;
}

bool bad_value(parse_state& state, const known_option& option, std::string_view value, const char* choices)
{
    return refuse(state, option_problem(option, "的值" + quoted_name(value) + "无效,可用的值: " + choices));
}

// ----- The options every command takes -----------------------------------------------------------

bool read_file(parse_state& state, const known_option&, std::string_view value)
{
    state.line.where.register_path = std::string(value);
    state.file_given = true;
    return true;
}

bool read_database(parse_state& state, const known_option&, std::string_view value)
{
    if (!store_in_build(store_kind::database))
        return refuse(state, "这个版本(Windows)不支持数据库,--database 只能用在 Linux 版本中");
    state.line.where.database = std::string(value);
    return true;
}

bool read_help(parse_state& state, const known_option&, std::string_view)
{
    state.line.what = command::help;
    return true;
}

bool read_version(parse_state& state, const known_option&, std::string_view)
{
    state.line.what = command::version;
    return true;
}

// ----- The options of export, import and history -------------------------------------------------

// Sets export's format, or history's or stocktake --status's, which may also be a table.
bool read_format(parse_state& state, const known_option& option, std::string_view value)
{
    if (state.line.what == command::history || state.line.what == command::stocktake) {
        bool history = state.line.what == command::history;
        history_format& shown = history ? state.line.for_history.shown : state.line.for_stocktake.shown;
        state.line.for_stocktake.format_given = !history;
        if (value == table_name)
            shown = history_format::table;
        else if (value == csv_name)
            shown = history_format::csv;
        else if (value == json_name)
            shown = history_format::json;
        else
            return bad_value(state, option, value, "table、csv、json");
        return true;
    }
    if (state.line.what == command::report) {
        report_format& written = state.line.for_report.format;
        if (value == html_name)
            written = report_format::html;
        else if (value == json_name)
            written = report_format::json;
        else
            return bad_value(state, option, value, "html、json");
        return true;
    }
    export_format& format = state.line.for_export.exporting.format;
    if (value == csv_name)
        format = export_format::csv;
    else if (value == json_name)
        format = export_format::json;
    else
        return bad_value(state, option, value, "csv、json");
    return true;
}

// Sets the encoding of the file export writes, or of the file import reads: the command's own.
bool read_encoding(parse_state& state, const known_option& option, std::string_view value)
{
    if (value != utf8_name && value != gbk_name)
        return bad_value(state, option, value, "utf-8、gbk");
    bool gbk = value == gbk_name;
    if (state.line.what == command::import_register)
        state.line.for_import.importing.encoding = gbk ? import_encoding::gbk : import_encoding::utf8;
    else
        state.line.for_export.exporting.encoding = gbk ? text_encoding::gbk : text_encoding::utf8;
    state.encoding_given = true;
    return true;
}

bool read_output(parse_state& state, const known_option&, std::string_view value)
{
    std::string& path = state.line.what == command::labels   ? state.line.for_labels.output_path
                        : state.line.what == command::report ? state.line.for_report.output_path
                                                             : state.line.for_export.output_path;
    path = std::string(value);
    return true;
}

bool read_replace(parse_state& state, const known_option&, std::string_view)
{
    state.line.for_import.importing.replace = true;
    return true;
}

bool read_dry_run(parse_state& state, const known_option&, std::string_view)
{
    state.line.for_import.dry_run = true;
    return true;
}

// Reads the file to import, "-" for standard input.
bool read_input_name(parse_state& state, const std::string& word)
{
    state.line.for_import.input_path = word;
    return true;
}

// ----- The moments of --as-of, --since and --until -----------------------------------------------

// Reads the time written as value into span: from the start of what is written to its end (a
// date, the whole local day; a time to the second, the whole second).
bool read_moment(parse_state& state, const known_option& option, std::string_view value, time_span& span)
{
    if (!parse_time(value, span))
        return refuse(
            state,
            option_problem(option, "的值" + quoted_name(value) +
                                       "不是时间,可用的形式: RFC 3339(如 2026-03-01T09:30:00+08:00)或 YYYY-MM-DD"));
    return true;
}

// Sets the moment export shows the register at: the end of the time written.
bool read_as_of(parse_state& state, const known_option& option, std::string_view value)
{
    time_span span;
    if (!read_moment(state, option, value, span))
        return false;
    state.line.for_export.as_of_given = true;
    state.line.for_export.as_of = span.last;
    return true;
}

// Sets the first moment history shows, or the stocktake's: the start of the time written.
bool read_since(parse_state& state, const known_option& option, std::string_view value)
{
    time_span span;
    if (!read_moment(state, option, value, span))
        return false;
    state.line.for_history.filter.since = span.first;
    state.line.for_stocktake.since_given = true;
    state.line.for_stocktake.since = span.first;
    return true;
}

bool read_status(parse_state& state, const known_option&, std::string_view)
{
    state.line.for_stocktake.status = true;
    return true;
}

// Sets the last moment history shows: the end of the time written.
bool read_until(parse_state& state, const known_option& option, std::string_view value)
{
    time_span span;
    if (!read_moment(state, option, value, span))
        return false;
    state.line.for_history.filter.until = span.last;
    return true;
}

// ----- The period of report --------------------------------------------------------------------

// Sets the calendar year report covers: four digits, from 1970 on.
bool read_year(parse_state& state, const known_option& option, std::string_view value)
{
    int year = 0;
    bool digits = value.size() == 4;
    for (char c : value) {
        digits = digits && c >= '0' && c <= '9';
        year = year * 10 + (c - '0');
    }
    if (!digits || year < 1970)
        return refuse(state, option_problem(option, "的值" + quoted_name(value) + "不是年份,应写成四位数字,如 2026"));
    state.line.for_report.year_given = true;
    state.line.for_report.year = year;
    return true;
}

// Sets the period's first moment: the start of the time written.
bool read_from(parse_state& state, const known_option& option, std::string_view value)
{
    time_span span;
    if (!read_moment(state, option, value, span))
        return false;
    state.line.for_report.from_given = true;
    state.line.for_report.from = span.first;
    return true;
}

// Sets the period's last moment: the end of the time written.
bool read_to(parse_state& state, const known_option& option, std::string_view value)
{
    time_span span;
    if (!read_moment(state, option, value, span))
        return false;
    state.line.for_report.to_given = true;
    state.line.for_report.to = span.last;
    return true;
}

// ----- History's device number -------------------------------------------------------------------

// Whether text, which is valid in encoding, holds a control character (C0, DEL or C1).
bool holds_control_character(std::string_view text, text_encoding encoding)
{
    while (!text.empty()) {
        bool utf8 = encoding == text_encoding::utf8;
        std::size_t length = utf8 ? utf8_sequence_length(text) : gbk_character_length(text);
        if (utf8 ? is_c0_c1_or_delete(code_point_of(text.substr(0, length))) : facts_at(text).control)
            return true;
        text.remove_prefix(length);
    }
    return false;
}

// Reads word, a value of field f typed on the command line, into gbk as the register holds it. The
// value is typed in the console's encoding, UTF-8 (converted) or GBK; one that is no text of it,
// or holds a control character, is refused as one too long for the field is. A message quotes
// it cut short, as it quotes a value.
bool read_field_value(parse_state& state, const std::string& word, field f, std::string& gbk)
{
    bool typed_utf8 = arguments_in_utf8();
    text_encoding typed = typed_utf8 ? text_encoding::utf8 : text_encoding::gbk;
    std::string named = std::string(shape_of(f).title) + quoted_value(word, typed);
    if (!(typed_utf8 ? is_valid_utf8(word) : is_gbk(word)))
        return refuse(state, named + "不是有效的 " + (typed_utf8 ? "UTF-8" : "GBK") + " 文本");
    if (holds_control_character(word, typed))
        return refuse(state, named + "含有控制字符");
    gbk = word;
    if (typed_utf8 && !utf8_to_gbk(word, gbk))
        return refuse(state, named + "含有 GBK 没有的字符");
    if (gbk.size() > field_limit(f))
        return refuse(state, named + "太长,最多 " + std::to_string(field_limit(f)) + " 字节(GBK)");
    return true;
}

// Sets the device number history follows, as the register holds it (GBK).
bool read_number(parse_state& state, const std::string& word)
{
    std::string number;
    if (!read_field_value(state, word, field::num, number))
        return false;
    history_filter& filter = state.line.for_history.filter;
    filter.by_number = true;
    filter.number = number;
    return true;
}

// ----- The options and numbers of labels ---------------------------------------------------------

// Adds a device number to those labels are made for, as the register holds it (GBK).
bool read_label_number(parse_state& state, const std::string& word)
{
    std::string number;
    if (!read_field_value(state, word, field::num, number))
        return false;
    state.line.for_labels.numbers.push_back(number);
    return true;
}

// Sets the kind of the devices labels are made for.
bool read_kind(parse_state& state, const known_option&, std::string_view value)
{
    state.line.for_labels.by_kind = true;
    return read_field_value(state, std::string(value), field::kind, state.line.for_labels.kind);
}

// Sets the sheet the labels are printed on; "help" asks for the list of sheets.
bool read_sheet(parse_state& state, const known_option& option, std::string_view value)
{
    labels_command_options& labels = state.line.for_labels;
    if (value == "help") {
        labels.list_sheets = true;
        return true;
    }
    labels.sheet = find_label_sheet(value);
    if (labels.sheet == nullptr)
        return refuse(state, option_problem(option, "的值" + quoted_name(value) +
                                                        "不是已知的标签纸,--sheet help 列出可用的标签纸"));
    return true;
}

// Sets how many labels of the first sheet are left empty: a whole number of at most six digits.
bool read_skip(parse_state& state, const known_option& option, std::string_view value)
{
    if (value.size() > 6 || value.find_first_not_of("0123456789") != std::string_view::npos)
        return refuse(state, option_problem(option, "的值" + quoted_name(value) + "不是标签的个数(0 或正整数)"));
    state.line.for_labels.skip = std::stoi(std::string(value));
    return true;
}

// Sets the title line of every label (the lab's name), kept as UTF-8: typed in the console's
// encoding, with no control character.
bool read_title(parse_state& state, const known_option& option, std::string_view value)
{
    bool typed_utf8 = arguments_in_utf8();
    text_encoding typed = typed_utf8 ? text_encoding::utf8 : text_encoding::gbk;
    std::string named = option_problem(option, "的值" + quoted_value(value, typed));
    if (!(typed_utf8 ? is_valid_utf8(value) : is_gbk(value)))
        return refuse(state, named + "不是有效的 " + (typed_utf8 ? "UTF-8" : "GBK") + " 文本");
    if (holds_control_character(value, typed))
        return refuse(state, named + "含有控制字符");
    std::string& title = state.line.for_labels.title;
    title.clear();
    if (typed_utf8)
        title = std::string(value);
    else
        append_as_utf8(title, value);
    return true;
}

// ----- The tables --------------------------------------------------------------------------------

constexpr known_option known_options[] = {
    {"--file", true, every_command, read_file},
    {"--database", true, every_command, read_database},
    {"--format", true,
     just(command::export_register) | just(command::history) | just(command::report) | just(command::stocktake),
     read_format},
    {"--encoding", true, just(command::export_register) | just(command::import_register), read_encoding},
    {"--output", true, just(command::export_register) | just(command::labels) | just(command::report), read_output},
    {"--replace", false, just(command::import_register), read_replace},
    {"--dry-run", false, just(command::import_register), read_dry_run},
    {"--help", false, every_command, read_help},
    {"--version", false, every_command, read_version},
    {"--as-of", true, just(command::export_register), read_as_of},
    {"--since", true, just(command::history) | just(command::stocktake), read_since},
    {"--until", true, just(command::history), read_until},
    {"--status", false, just(command::stocktake), read_status},
    {"--kind", true, just(command::labels), read_kind},
    {"--sheet", true, just(command::labels), read_sheet},
    {"--skip", true, just(command::labels), read_skip},
    {"--title", true, just(command::labels), read_title},
    {"--year", true, just(command::report), read_year},
    {"--from", true, just(command::report), read_from},
    {"--to", true, just(command::report), read_to},
};

// In the order messages list them.
constexpr command_word command_words[] = {
    {"export", command::export_register, nullptr}, {"import", command::import_register, read_input_name},
    {"history", command::history, read_number},    {"check", command::check_register, nullptr},
    {"init", command::init_database, nullptr},     {"labels", command::labels, read_label_number, true},
    {"report", command::report, nullptr},          {"stocktake", command::stocktake, nullptr},
};

// ----- Reading the words -------------------------------------------------------------------------

const known_option* find_option(std::string_view name)
{
    for (const known_option& option : known_options)
        if (name == option.name)
            return &option;
    return nullptr;
}

const command_word* find_command(command what)
{
    for (const command_word& c : command_words)
        if (c.what == what)
            return &c;
    return nullptr;
}

// The words of the commands in the set, in the table's order, with between between them and
// before_last before the last.
std::string words_of(command_set commands, const char* between, const char* before_last)
{
    std::vector<const char*> named;
    for (const command_word& c : command_words)
        if ((commands & just(c.what)) != 0)
            named.push_back(c.word);
    std::string words;
    for (std::size_t i = 0; i < named.size(); ++i)
        words += std::string(i == 0 ? "" : i + 1 == named.size() ? before_last : between) + named[i];
    return words;
}

// Reads the option at arguments[at] ("--name", "--name=value" or "--name value"), moving at past
// its value when that is the next word.
bool read_option(parse_state& state, const std::vector<std::string>& arguments, std::size_t& at)
{
    std::string_view word = arguments[at];
    std::size_t equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string_view::npos;
    std::string_view name = word.substr(0, equals);
    const known_option* option = find_option(name);
    if (option == nullptr)
        return refuse(state, "未知的选项" + quoted_name(name));
    if ((option->commands & just(state.line.what)) == 0)
        return refuse(state, option_problem(*option, "只能用在 " + words_of(option->commands, "、", " 和 ") + " 之后"));
    for (const known_option* earlier : state.given)
        if (earlier == option)
            return refuse(state, option_problem(*option, "给了不止一次"));
    state.given.push_back(option);
    std::string_view value;
    if (!option->takes_value) {
        if (equals != std::string_view::npos)
            return refuse(state, option_problem(*option, "不带值"));
    } else if (equals != std::string_view::npos) {
        value = word.substr(equals + 1);
    } else if (at + 1 < arguments.size()) {
        value = arguments[++at];
    } else {
        return refuse(state, option_problem(*option, "需要一个值"));
    }
    if (option->takes_value && value.empty())
        return refuse(state, option_problem(*option, "的值为空"));
    return option->read(state, *option, value);
}

// Reads a word that is no option: the command, or the name the command takes after it.
bool read_name(parse_state& state, const std::string& word)
{
    if (!state.command_given) {
        for (const command_word& c : command_words)
            if (word == c.word) {
                if (c.what == command::labels && !labels_in_build())
                    return refuse(state, "这个版本(Windows)不能生成标签,labels 只能用在 Linux 版本中");
                state.line.what = c.what;
                state.command_given = true;
                return true;
            }
        return refuse(state,
                      "未知的命令" + quoted_name(word) + "(可用的命令: " + words_of(every_command, "、", "、") + ")");
    }
    const command_word* given = find_command(state.line.what);
    if (given != nullptr && given->read_operand != nullptr && (given->many_operands || !state.operand_given)) {
        state.operand_given = true;
        return given->read_operand(state, word);
    }
    return refuse(state, "多余的参数" + quoted_name(word));
}

// After --help or --version, which are answered whatever options the line holds: true unless a
// word from at on is no option (nor an option's value), which is a stray operand.
bool no_operand_follows(parse_state& state, const std::vector<std::string>& arguments, std::size_t at)
{
    for (; at < arguments.size(); ++at) {
        const std::string& word = arguments[at];
        if (word == "--" && at + 1 < arguments.size())
            return refuse(state, "多余的参数" + quoted_name(arguments[at + 1]));
        if (word != "--" && (word.size() < 2 || word[0] != '-'))
            return refuse(state, "多余的参数" + quoted_name(word));
        const known_option* option = find_option(word);
        if (option != nullptr && option->takes_value)
            ++at;  // its value
    }
    return true;
}

// What labels' words ask together: either numbers or a kind, and a skip the first sheet leaves room for.
bool check_labels(parse_state& state)
{
    const labels_command_options& labels = state.line.for_labels;
    if (labels.by_kind && !labels.numbers.empty())
        return refuse(state, "labels 的设备编号和 --kind 只能选一个");
    int room = labels_per_page(*labels.sheet);
    if (!labels.list_sheets && labels.skip >= room)
        return refuse(state, "--skip 的值 " + std::to_string(labels.skip) + " 太大:标签纸“" + labels.sheet->name +
                                 "”每页只有 " + std::to_string(room) + " 个标签,--skip 最多 " +
                                 std::to_string(room - 1));
    return true;
}

// What no single word shows: a missing file, options that do not go together.
bool check_whole(parse_state& state)
{
    const command_line& line = state.line;
    const std::string& database = line.where.database;
    const export_options& exporting = line.for_export.exporting;
    if (line.what == command::import_register && !state.operand_given)
        return refuse(state, std::string("import 需要一个要导入的 CSV 文件(") + standard_input_name + " 表示标准输入)");
    if (line.what == command::export_register && exporting.format == export_format::json && state.encoding_given &&
        exporting.encoding == text_encoding::gbk)
        return refuse(state, "JSON 总是 UTF-8: --format json 不能与 --encoding gbk 同用");
    const report_command_options& reporting = line.for_report;
    if (reporting.year_given && (reporting.from_given || reporting.to_given))
        return refuse(state, "--year 不能与 --from、--to 同用:期间要么是一个日历年,要么从 --from 到 --to");
    if (reporting.to_given && !reporting.from_given)
        return refuse(state, "--to 需要 --from:期间从 --from 到 --to");
    if (reporting.from_given && reporting.to_given && reporting.from > reporting.to)
        return refuse(state, "--from 的时间晚于 --to 的时间");
    if (state.file_given && !database.empty())
        return refuse(state, "--file 和 --database 只能选一个:登记册要么在文件中,要么在数据库中");
    if (line.what == command::init_database && database.empty())
        return refuse(state, "init 需要 --database:它在数据库中建立登记册的表");
    if (line.what == command::labels && !check_labels(state))
        return false;
    if (line.what == command::stocktake && line.for_stocktake.format_given && !line.for_stocktake.status)
        return refuse(state, "stocktake 的 --format 只能与 --status 同用:清点时的回答总是写给人看的");
    // Scans are made now: a stocktake that begins later would never see one of them.
    if (line.what == command::stocktake && !line.for_stocktake.status && line.for_stocktake.since_given &&
        line.for_stocktake.since > files.clock())
        return refuse(state, "stocktake 的 --since 晚于现在:这次清点中扫描的编号都会早于它");
    failure problem;
    if (!database.empty() && !check_register_place(store_kind::database, database, problem)) {
        state.problem = reason_words(problem);
        return false;
    }
    return true;
}

// The forms of the command line, shown by the usage and by the help.
const char* const synopsis =
    "用法: labequip [登记册]\n"
    "      labequip [登记册] export [--format csv|json] [--encoding utf-8|gbk] [--output 文件]\n"
    "                               [--as-of 时间]\n"
    "      labequip [登记册] import [--replace] [--dry-run] [--encoding utf-8|gbk] 文件|-\n"
    "      labequip [登记册] history [设备编号] [--since 时间] [--until 时间]\n"
    "                                [--format table|csv|json]\n"
    "      labequip [登记册] check\n"
    "      labequip --database 连接串 init\n"
    "      labequip [登记册] labels [设备编号...] [--kind 种类] [--sheet 标签纸] [--skip N]\n"
    "                               [--title 文字] [--output 文件]\n"
    "      labequip [登记册] report [--year 年份 | --from 时间 [--to 时间]] [--format html|json]\n"
    "                               [--output 文件]\n"
    "      labequip [登记册] stocktake [--since 时间]\n"
    "      labequip [登记册] stocktake --status [--since 时间]\n"
    "                                  [--format table|csv|json]\n"
    "      labequip --help | --version\n"
    "登记册: --file 路径,或 --database 连接串(数据库只有 Linux 版本支持)\n";

}  // namespace

bool parse_command_line(const std::vector<std::string>& arguments, command_line& line, std::string& problem)
{
    line = command_line{};
    line.where.register_path = default_data_file_path();
    parse_state state{line, problem};
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& word = arguments[at];
        bool read;
        if (!state.options_ended && word == "--") {
            state.options_ended = true;
            read = true;
        } else if (!state.options_ended && word.size() > 1 && word[0] == '-') {
            read = read_option(state, arguments, at);
            if (read && (line.what == command::help || line.what == command::version))
                return no_operand_follows(state, arguments, at + 1);
        } else {
            read = read_name(state, word);
        }
        if (!read)
            return false;
    }
    return check_whole(state);
}

std::string usage_text()
{
    return std::string(synopsis) + "详见 labequip --help\n";
}

std::string help_text()
{
    std::string built_in = default_data_file_path();
    return std::string(synopsis) +
           "\n"
           "不带命令时运行设备管理的对话(菜单)。登记册默认是 " +
           built_in +
           ",--file 可另选一个。\n"
           "\n"
           "命令:\n"
           "  export   把登记册导出为 CSV(默认,供电子表格使用)或 JSON,写到标准输出或 --output\n"
           "           指定的文件;登记册不变。\n"
           "           例: labequip export --output 设备.csv\n"
           "  import   从带标题行的 CSV 文件导入设备(- 表示标准输入),默认追加在已有设备之后。\n"
           "           文件中有任何错误时列出错误,什么也不写。\n"
           "           例: labequip import 设备.csv\n"
           "  history  显示登记册的修改历史:每次修改的时间、用户、操作和每个字段的原值与新值;\n"
           "           给出设备编号时,只显示曾经用过这个编号的设备。登记册不变。\n"
           "           例: labequip history A001 --since 2026-01-01\n"
           "  check    检查登记册的日志和数据文件是否一致:每条记录的校验和、每次修改是否从前一次\n"
           "           留下的状态开始、数据文件是否是最后一次修改留下的样子(否则说明从哪里起被其他\n"
           "           程序改动过)。数据库中的登记册:历史表中每次修改是否从前一次留下的状态开始、\n"
           "           设备表是否是最后的修改留下的样子。什么也不写;一切正常时退出状态为 0,有问题时为 1。\n"
           "           例: labequip check\n"
           "  init     在 --database 指定的数据库中建立登记册的表(已有的不变,可以再次运行)。\n"
           "           例: labequip --database postgresql:///lab init\n"
           "  labels   生成设备标签的 PDF,按登记册的顺序每台设备一个:设备编号的二维码(UTF-8)、\n"
           "           大字的编号、名称、种类和购入日期;给出设备编号时只为这些设备,\n"
           "           --kind 时只为这个种类。写到 --output 指定的文件,或写到标准输出(不能是\n"
           "           终端)。登记册不变。\n"
           "           例: labequip labels --title 物理实验室 --output 标签.pdf\n"
           "           例: labequip labels A001 A002 --sheet 50x30 | lp\n"
           "  report   实验室设备年度报表:期初和期末的设备与价值、本期新增、报废和维修,按种类、\n"
           "           按月份,本期有清点时的清点(已清点、未清点、未登记的编号),以及无法识别的价格\n"
           "           和日期;写成一个独立的网页(HTML,可打印为 A4)或 JSON。\n"
           "           默认是今年至今。登记册不变。\n"
           "           例: labequip report --year 2026 --output 2026年报表.html\n"
           "  stocktake\n"
           "           清点:从标准输入每行读一个设备编号(扫描枪或手工输入,终端上有\n"
           "           提示),每个编号立即记为已清点(时间和用户),设备本身不变;\n"
           "           已清点过的编号说明何时由谁清点,不再记录;未登记的编号也记下。\n"
           "           空行或输入结束时列出已清点数、未清点的设备(前 20 台)、\n"
           "           已报废而被清点的设备和未登记的编号。应清点的设备是是否报废\n"
           "           不为“是”的设备。--since 起的清点都属于这次清点(默认今年\n"
           "           1 月 1 日起),可以分几天、几个人进行;数据库中可多人同时清点。\n"
           "           --status: 每台设备最后一次清点的时间和用户(或“未清点”),\n"
           "           以及扫描过的未登记编号;不读标准输入。\n"
           "           例: labequip stocktake < 扫描.txt\n"
           "           例: labequip stocktake --status --format csv > 清点.csv\n"
           "\n"
           "选项:\n"
           "  --file 路径            使用这个登记册,而不是 " +
           built_in +
           "\n"
           "                         例: labequip --file 实验室/设备管理系统.txt export\n"
           "  --database 连接串      登记册在 PostgreSQL 数据库中(libpq 的连接串或 URI),供多人同时使用;\n"
           "                         不能与 --file 同用。密码不能写在连接串里,请写在 ~/.pgpass 中。\n"
           "                         只有 Linux 版本支持数据库,Windows 版本不支持。\n"
           "                         例: labequip --database postgresql:///lab\n"
           "  --format csv|json      export 的格式,默认 csv;json 总是 UTF-8\n"
           "                         例: labequip export --format json --output 设备.json\n"
           "  --encoding utf-8|gbk   export: CSV 的编码,默认 UTF-8 带字节顺序标记(BOM),gbk 不带\n"
           "                         例: labequip export --encoding gbk --output 设备.csv\n"
           "                         import: 文件的编码,默认按字节顺序标记(UTF-8、UTF-16)或内容识别\n"
           "                         例: labequip import --encoding gbk 旧表格.csv\n"
           "  --output 文件          export 写入这个文件而不是标准输出:普通文件完整写入或完全不写,\n"
           "                         设备和 FIFO 原样写入\n"
           "                         例: labequip export --output 设备.csv\n"
           "  --replace              import: 登记册变为文件中的设备,而不是追加\n"
           "                         例: labequip import --replace 设备.csv\n"
           "  --dry-run              import: 只检查文件并说明将会做什么,什么也不写\n"
           "                         例: labequip import --dry-run 设备.csv\n"
           "  --as-of 时间           export: 导出登记册在这个时间的样子(由日志倒推);日期指当天结束时\n"
           "                         例: labequip export --as-of 2025-12-31 --output 年末.csv\n"
           "  --since 时间           history: 只显示这个时间及以后的修改;日期指当天开始时\n"
           "                         例: labequip history --since 2026-03-01\n"
           "  --until 时间           history: 只显示这个时间及以前的修改;日期指当天结束时\n"
           "                         例: labequip history --until 2026-03-31T18:00:00+08:00\n"
           "                         时间: RFC 3339(如 2026-03-01T09:30:00+08:00)或 YYYY-MM-DD(本地日期)\n"
           "  --format table|csv|json\n"
           "                         history: 格式,默认 table(表格);csv、json 与 export 写的一样\n"
           "                         例: labequip history --format json\n"
           "  --kind 种类            labels: 只为这个种类的设备生成标签(不能与设备编号同用)\n"
           "                         例: labequip labels --kind 显微镜 --output 显微镜.pdf\n"
           "  --sheet 标签纸         labels: 标签纸,默认 a4-3x8(A4,每页 24 个 70×37 毫米);\n"
           "                         a4-4x10、a4-3x7,标签打印机用 50x30、40x30;help 列出全部及尺寸\n"
           "                         例: labequip labels --sheet help\n"
           "  --skip N               labels: 第一页的前 N 个标签留空,用于已用过一部分的标签纸\n"
           "                         例: labequip labels --skip 5 --output 标签.pdf\n"
           "  --title 文字           labels: 每个标签上方的一行(如实验室的名称)\n"
           "                         例: labequip labels --title 光学实验室 --output 标签.pdf\n"
           "  --output 文件          labels: 写入这个文件而不是标准输出,写法与 export 相同\n"
           "  --year 年份            report: 报告这一日历年(本地时间);默认今年至今\n"
           "                         例: labequip report --year 2026\n"
           "  --from 时间            report: 期间从这个时间开始(日期指当天开始时),不能与 --year 同用\n"
           "  --to 时间              report: 期间到这个时间为止(日期指当天结束时),默认到现在\n"
           "                         例: labequip report --from 2026-03-01 --to 2026-08-31\n"
           "  --format html|json     report: 格式,默认 html(网页);json 的数字与网页相同,列表完整\n"
           "                         例: labequip report --format json --output 报表.json\n"
           "  --output 文件          report: 写入这个文件而不是标准输出,与 export 一样完整写入或完全不写\n"
           "                         stocktake --status: 同上\n"
           "                         例: labequip stocktake --status --format json\n"
           "  --status               stocktake: 只列出这次清点的情况\n"
           "                         例: labequip stocktake --status\n"
           "  --since 时间           stocktake: 这次清点的开始,默认今年 1 月 1 日(本地时间)\n"
           "                         例: labequip stocktake --since 2026-12-01\n"
           "  --help                 显示本帮助。例: labequip --help\n"
           "  --version              显示版本。例: labequip --version\n"
           "\n"
           "选项也可以写成 --名称=值,例如 --format=json。\n"
           "\n"
           "退出状态: 0 成功;1 数据或读写出错(登记册不变);2 用法错误。\n";
}

int run_command_line(const std::vector<std::string>& arguments)
{
    // Without a converter no message of the program can be written but this one, in ASCII.
    std::string missing;
    if (!open_encodings(missing)) {
        std::fprintf(stderr, "labequip: %s\n", missing.c_str());
        return 1;
    }
    command_line line;
    std::string problem;
    bool parsed = parse_command_line(arguments, line, problem);
    if (parsed && line.what == command::dialogue)
        return line.where.database.empty() ? run_program(line.where.register_path)
                                           : run_database_program(line.where.database);
    open_command_output();
    if (!parsed) {
        report_problem(problem);
        write_error_text(usage_text());
        return 2;
    }
    switch (line.what) {
    case command::help:
        write_output_text(help_text());
        return 0;
    case command::version:
        write_output_text(std::string("labequip ") + LABEQUIP_VERSION + "\n");
        return 0;
    case command::export_register:
        return run_export(line.where, line.for_export);
    case command::import_register:
        return run_import(line.where, line.for_import);
    case command::history:
        return run_history(line.where, line.for_history);
    case command::check_register:
        return run_check(line.where);
    case command::init_database:
        return run_init(line.where.database);
    case command::labels:
        return run_labels(line.where, line.for_labels);
    case command::report:
        return run_report(line.where, line.for_report);
    case command::stocktake:
        return run_stocktake(line.where, line.for_stocktake);
    case command::dialogue:
        break;
    }
    return 0;
}
