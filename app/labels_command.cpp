// labequip labels: the devices' labels as a PDF, read from the register twice, one record at a
// time: once to check that every label can be made (the numbers asked for, the fonts), then to
// draw them, page by page, as the records come. The drawing is the labels' module's, loaded
// first; this file calls it through its table alone.
#include "app/labels_command.h"

#include "app/command_line.h"
#include "app/command_output.h"
#include "app/output_sink.h"
#include "app/register_access.h"
#include "documents/label_module.h"
#include "exchange/messages.h"
#include "system/loadable_module.h"
#include "system/output_calls.h"
#include "system/platform.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>

namespace {

// ----- The module --------------------------------------------------------------------------------

// The path that relative (a path of folders, ".." among them) names from folder, each ".."
// taken as the folder above, so that a message names a plain path.
std::string path_from_folder(std::string folder, std::string_view relative)
{
    while (!relative.empty()) {
        std::size_t end = relative.find('/');
        std::string_view step = relative.substr(0, end);
        if (step == "..")
            folder = folder_of_path(folder);
        else if (!step.empty() && step != ".")
            folder = path_in_folder(folder, std::string(step));
        relative.remove_prefix(end == std::string_view::npos ? relative.size() : end + 1);
    }
    return folder;
}

// Where the labels' module may lie, from the running program: where an install puts it
// (LABEQUIP_LABEL_MODULE_FOLDER, from CMake, relative to the program's folder), then beside the
// program itself, as the build folder has it.
std::vector<std::string> label_module_places(const std::string& program)
{
    std::string folder = folder_of_path(program);
    return {path_in_folder(path_from_folder(folder, LABEQUIP_LABEL_MODULE_FOLDER), LABEQUIP_LABEL_MODULE_FILE),
            path_in_folder(folder, LABEQUIP_LABEL_MODULE_FILE)};
}

// The first of the places where a file lies, or the first place when there is none.
std::string label_module_path(const std::vector<std::string>& places)
{
    for (const std::string& place : places) {
        path_status status{};
        std::string unused;
        if (status_of(place, status, unused) && status.kind != path_kind::missing)
            return place;
    }
    return places.front();
}

// Loads the labels' module and checks its table's version. Returns its table, or null having
// said why (the file named, the dynamic loader's own words).
const label_module_calls* load_label_module()
{
    std::string program;
    std::string reason;
    if (!running_program_path(program, reason)) {
        report_problem("找不到本程序自己的文件,因而找不到绘制标签的模块" + reason_in_message(reason) + ",什么也没有写");
        return nullptr;
    }
    std::string path = label_module_path(label_module_places(program));
    void* entry = module_function(path, label_module_entry, reason);
    if (entry == nullptr) {
        report_problem("无法载入绘制标签的模块" + quoted_name(path) + reason_in_message(reason) + ",什么也没有写");
        return nullptr;
    }
    const label_module_calls* calls = reinterpret_cast<label_module_entry_call>(entry)();
    if (calls->version != label_module_version) {
        report_problem("绘制标签的模块" + quoted_name(path) + "的版本是 " + std::to_string(calls->version) +
                       ",本程序要的是版本 " + std::to_string(label_module_version) + ",什么也没有写");
        return nullptr;
    }
    return calls;
}

// ----- The selection -----------------------------------------------------------------------------

// The devices the labels are for: every one, those of the numbers asked for, or those of a kind.
struct selection {
    const labels_command_options& options;
    std::unordered_map<std::string, std::size_t> asked;  // each number asked for, and its place among them
};

selection select_devices(const labels_command_options& options)
{
    selection chosen{options, {}};
    for (std::size_t i = 0; i < options.numbers.size(); ++i)
        chosen.asked.emplace(options.numbers[i], i);  // a number asked for twice keeps its first place
    return chosen;
}

// Whether the record is selected; asked_at is then the place of its number's first among those
// asked for (left as it was when no number was).
bool selects(const selection& chosen, const node& record, std::size_t& asked_at)
{
    if (chosen.options.by_kind)
        return field_text(record, field::kind) == chosen.options.kind;
    if (chosen.asked.empty())
        return true;
    auto found = chosen.asked.find(std::string(field_text(record, field::num)));
    if (found == chosen.asked.end())
        return false;
    asked_at = found->second;
    return true;
}

// ----- The first reading: what the labels need ---------------------------------------------------

// What the first reading found of the selected devices.
struct label_survey {
    std::uint64_t selected = 0;
    std::vector<bool> found;  // for each number asked for, whether a device has it
    character_set characters;
    std::vector<std::pair<std::string, std::uint64_t>> numbers;  // each selected device's number and position
};

void survey_record(label_survey& survey, const node& record, std::uint64_t position, std::size_t asked_at)
{
    if (asked_at < survey.found.size())
        survey.found[asked_at] = true;
    ++survey.selected;
    label_text text = label_text_of(record);
    for (const std::string* line : {&text.number, &text.name, &text.kind, &text.bought})
        note_characters(*line, survey.characters);
    survey.numbers.emplace_back(std::string(field_text(record, field::num)), position);
}

// The numbers asked for that no device has, each once, quoted for a message.
std::string unknown_numbers(const selection& chosen, const label_survey& survey)
{
    std::string listed;
    const std::vector<std::string>& numbers = chosen.options.numbers;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (chosen.asked.at(numbers[i]) == i && !survey.found[i])
            listed += (listed.empty() ? "" : "、") + quoted_value(numbers[i], text_encoding::gbk);
    return listed;
}

// A character as a message names it: itself, and its code point.
std::string character_in_message(char32_t character)
{
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    std::string shown;
    append_utf8(shown, character);
    return "“" + shown + "”(" + code + ")";
}

// The most characters a font lacks named one by one.
constexpr std::size_t missing_characters_named = 20;

// The most shared numbers named one by one.
constexpr std::size_t shared_numbers_named = 10;

// Says on standard error which selected devices share a number: their labels are alike, and a
// scan cannot tell them apart.
void warn_of_shared_numbers(label_survey& survey)
{
    std::sort(survey.numbers.begin(), survey.numbers.end());
    std::size_t named = 0;
    std::size_t more = 0;
    for (std::size_t at = 0; at < survey.numbers.size();) {
        std::size_t end = at + 1;
        while (end < survey.numbers.size() && survey.numbers[end].first == survey.numbers[at].first)
            ++end;
        if (end - at > 1 && named == shared_numbers_named) {
            ++more;
        } else if (end - at > 1) {
            std::vector<std::uint64_t> positions;
            for (std::size_t i = at; i < end; ++i)
                positions.push_back(survey.numbers[i].second);
            report_problem("第 " + positions_in_message(positions) + " 台设备共用编号" +
                           quoted_value(survey.numbers[at].first, text_encoding::gbk) +
                           ",它们的标签上是同一个编号,扫描时无法区分");
            ++named;
        }
        at = end;
    }
    if (more > 0)
        report_problem("另有 " + std::to_string(more) + " 个编号也由不止一台设备共用");
}

// Checks what the first reading found. Returns false when no label may be drawn, having said why.
bool labels_can_be_made(const label_module_calls& module, const selection& chosen, label_survey& survey,
                        const std::string& register_name)
{
    const labels_command_options& options = chosen.options;
    std::string unknown = unknown_numbers(chosen, survey);
    if (!unknown.empty()) {
        report_problem(register_name + "中没有编号为" + unknown + "的设备,什么也没有写");
        return false;
    }
    if (survey.selected == 0) {
        report_problem(options.by_kind ? register_name + "中没有种类为" +
                                             quoted_value(options.kind, text_encoding::gbk) + "的设备,什么也没有写"
                                       : register_name + "中没有设备,什么也没有写");
        return false;
    }
    note_characters(options.title, survey.characters);
    note_characters(cut_mark, survey.characters);
    font_check fonts;
    std::string reason;
    if (!module.check_fonts(survey.characters, fonts, reason)) {
        report_problem("无法查找字体" + reason_in_message(reason) + ",什么也没有写");
        return false;
    }
    if (!fonts.missing.empty()) {
        std::string named;
        for (std::size_t i = 0; i < fonts.missing.size() && i < missing_characters_named; ++i)
            named += (named.empty() ? "" : "、") + character_in_message(fonts.missing[i]);
        if (fonts.missing.size() > missing_characters_named)
            named += "等 " + std::to_string(fonts.missing.size()) + " 个字符";
        std::string remedy = fonts.cjk_font_installed
                                 ? std::string()
                                 : std::string(";请安装中文字体: apt-get install ") + cjk_font_package;
        report_problem("已安装的字体中没有标签上的这些字符: " + named + remedy + ",什么也没有写");
        return false;
    }
    warn_of_shared_numbers(survey);
    return true;
}

// ----- The second reading: the labels drawn ------------------------------------------------------

// Draws the label of every selected device into the output. Returns the exit status.
int write_labels(const label_module_calls& module, const labels_command_options& options,
                 const command_register& the_register, const selection& chosen)
{
    output_sink sink;
    std::string problem;
    if (!open_sink(options.output_path, "生成标签", sink, problem)) {
        report_problem(problem);
        return 1;
    }
    std::string piece;
    std::string unsent;
    bool sent = true;
    document_writer write = [&](const char* bytes, std::size_t size) {
        piece.append(bytes, size);
        if (sent && piece.size() >= output_piece_size)
            sent = send_to_sink(sink, piece, unsent);
        return sent;
    };
    std::string reason;
    label_document* document = module.begin_labels({options.sheet, options.skip, options.title}, write, reason);
    if (document == nullptr) {
        report_problem("无法生成标签" + reason_in_message(reason));
        abandon_sink(sink);
        return 1;
    }
    bool drawn = true;
    bool read = read_for_command(
        the_register,
        [&](const node& record) {
            std::size_t asked_at = 0;
            if (selects(chosen, record, asked_at))
                drawn = module.draw_label(document, label_text_of(record), reason);
            return drawn;
        },
        problem);
    std::string unended;
    bool ended = module.end_labels(document, unended);
    if (!sent) {
        report_problem(unsent);  // the output file, if any, is given up already
        return 1;
    }
    if (!drawn || !ended) {
        report_problem("无法生成标签" + reason_in_message(drawn ? unended : reason));
        abandon_sink(sink);
        return 1;
    }
    if (!read) {
        report_problem(problem);
        abandon_sink(sink);
        return 1;
    }
    if (!send_to_sink(sink, piece, problem) || !finish_sink(sink, problem)) {
        report_problem(problem);
        return 1;
    }
    return 0;
}

// Reads the register once for what the labels need, and then, when every label can be made,
// draws them. Returns the exit status.
int make_labels(const label_module_calls& module, const labels_command_options& options,
                const command_register& the_register)
{
    selection chosen = select_devices(options);
    label_survey survey;
    survey.found.assign(options.numbers.size(), false);
    std::uint64_t position = 0;
    std::string problem;
    bool read = read_for_command(
        the_register,
        [&](const node& record) {
            ++position;
            std::size_t asked_at = survey.found.size();
            if (selects(chosen, record, asked_at))
                survey_record(survey, record, position, asked_at);
            return true;
        },
        problem);
    if (!read) {
        report_problem(problem);
        return 1;
    }
    if (!labels_can_be_made(module, chosen, survey, command_register_name(the_register)))
        return 1;
    return write_labels(module, options, the_register, chosen);
}

}  // namespace

bool labels_in_build()
{
    return true;
}

int run_labels(const register_choice& where, const labels_command_options& options)
{
    if (options.list_sheets) {
        write_output_text("可用的标签纸(--sheet),默认 " + std::string(default_label_sheet) + ":\n" +
                          label_sheets_text());
        return 0;
    }
    if (options.output_path.empty() && console_is_terminal()) {
        report_problem("标签是 PDF 文件,不能写到终端:请用 --output 文件,或把标准输出重定向到文件");
        write_error_text(usage_text());
        return 2;
    }
    const label_module_calls* module = load_label_module();
    if (module == nullptr)
        return 1;
    command_register the_register;
    record_list head{};
    register_open opened{};
    if (!open_for_output(where, options.output_path, the_register, head, opened)) {
        module->release_label_libraries();
        return 1;
    }
    int status = 1;
    if (opened == register_open::missing)
        report_problem(command_register_name(the_register) + "还不存在,没有设备,什么也没有写");
    else
        status = make_labels(*module, options, the_register);
    close_for_command(the_register, head);
    module->release_label_libraries();
    return status;
}

// cairo 1.16 (Debian 12's) leaks two arrays of its font subsetting when a PDF surface is finished
// (cairo_surface_finish, as an unwinding that does not stop at cairo's frames shows); LeakSanitizer,
// in the sanitized build, is told that leak is the library's own. Its quick unwinding sees no
// further than cairo's first frame, so the library is named rather than the function. These hooks
// are the program's, read as the run starts: the module, loaded later, could not give them; and
// the module is never unloaded, so cairo's name is still known when leaks are looked for at exit.
#if defined(__SANITIZE_ADDRESS__)
#define LABEQUIP_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LABEQUIP_LEAK_CHECKED 1
#endif
#endif
#ifdef LABEQUIP_LEAK_CHECKED
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libcairo.so\n";
}

// And to keep quiet about it: the run's standard error is the program's own messages.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
#endif
