// Messages of the command line, converted to GBK once and handed to the system layer.
#include "app/command_output.h"

#include "exchange/messages.h"
#include "exchange/text_encoding.h"
#include "system/encoding.h"
#include "system/platform.h"
#include "ui/reasons.h"

#include <cstdio>

namespace {

constexpr std::string_view program_prefix = "labequip: ";

// The code point of a well-formed UTF-8 character.
unsigned long code_point(std::string_view character)
{
    static const unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    unsigned long code = static_cast<unsigned char>(character[0]) & lead_bits[character.size()];
    for (std::size_t i = 1; i < character.size(); ++i)
        code = code << 6 | (static_cast<unsigned char>(character[i]) & 0x3F);
    return code;
}

void append_escape(std::string& out, const char* format, unsigned long value)
{
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, format, value);
    out += escaped;
}

} // namespace

std::string message_in_gbk(std::string_view utf8)
{
    std::string out;
    if (utf8_to_gbk(utf8, out))
        return out;
    // Character by character, only for the rare message that needs it.
    out.clear();
    std::string converted;
    while (!utf8.empty()) {
        std::size_t length = utf8_sequence_length(utf8);
        if (length == 0) {
            append_escape(out, "\\x%02lX", static_cast<unsigned char>(utf8[0]));
            utf8.remove_prefix(1);
            continue;
        }
        std::string_view character = utf8.substr(0, length);
        if (utf8_to_gbk(character, converted))
            out += converted;
        else
            append_escape(out, "\\u{%04lX}", code_point(character));
        utf8.remove_prefix(length);
    }
    return out;
}

void open_command_output()
{
    open_command_streams();
}

void write_output_text(std::string_view utf8)
{
    std::string bytes = message_in_gbk(utf8);
    write_console(bytes.data(), bytes.size());
}

void write_error_text(std::string_view utf8)
{
    std::string bytes = message_in_gbk(utf8);
    write_console_error(bytes.data(), bytes.size());
}

void report_problem(std::string_view utf8)
{
    write_error_text(std::string(program_prefix) + std::string(utf8) + "\n");
}

void report_result(std::string_view utf8)
{
    write_output_text(std::string(program_prefix) + std::string(utf8) + "\n");
}

std::string quoted_name(std::string_view name)
{
    // Names are shown whole: a path cut short names another file.
    return quoted_value(name, is_valid_utf8(name) ? text_encoding::utf8 : text_encoding::gbk, name.size());
}

std::string reason_in_message(const std::string& reason)
{
    return "(" + reason_words(reason) + ")";
}
