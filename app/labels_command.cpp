// labequip labels: the devices' labels as a PDF, read from the register twice, one record at a
// time: once to check that every label can be made (the numbers asked for, the fonts), then to
// draw them, page by page, as the records come.
#include "app/labels_command.h"

#include "app/command_line.h"
#include "app/command_output.h"
#include "app/output_sink.h"
#include "app/register_access.h"
#include "documents/label_fonts.h"
#include "documents/labels.h"
#include "exchange/messages.h"
#include "system/platform.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>

namespace {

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
bool labels_can_be_made(const selection& chosen, label_survey& survey, const std::string& register_name)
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
    if (!check_fonts(survey.characters, fonts, reason)) {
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
int write_labels(const labels_command_options& options, const command_register& the_register, const selection& chosen)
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
    label_document* document = begin_labels({options.sheet, options.skip, options.title}, write, reason);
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
                drawn = draw_label(document, label_text_of(record), reason);
            return drawn;
        },
        problem);
    std::string unended;
    bool ended = end_labels(document, unended);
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
int make_labels(const labels_command_options& options, const command_register& the_register)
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
    if (!labels_can_be_made(chosen, survey, command_register_name(the_register)))
        return 1;
    return write_labels(options, the_register, chosen);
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
    command_register the_register;
    record_list head{};
    register_open opened{};
    if (!open_for_output(where, options.output_path, the_register, head, opened)) {
        release_label_libraries();
        return 1;
    }
    int status = 1;
    if (opened == register_open::missing)
        report_problem(command_register_name(the_register) + "还不存在,没有设备,什么也没有写");
    else
        status = make_labels(options, the_register);
    close_for_command(the_register, head);
    release_label_libraries();
    return status;
}
