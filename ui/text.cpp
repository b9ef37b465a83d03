// The program's own texts in GBK, and texts composed from them.
#include "ui/text.h"

#include "system/encoding.h"
#include "text/utf8.h"
#include "ui/ui_state.h"

#include <cstdio>
#include <cstdlib>
#include <map>

std::string_view gbk(const char* text)
{
    auto& converted = ui.literals;
    auto found = converted.find(std::string_view(text));
    if (found != converted.end())
        return found->second;
    std::string bytes;
    if (!utf8_to_gbk(text, bytes)) {
        // No user meets this: the converter was found at start, and every text of the program
        // has a GBK form, as the tests of each dialogue show. A text without one is a fault of the
        // program itself.
        std::fprintf(stderr, "labequip: a text of the program has no GBK form: %s\n", text);
        std::abort();
    }
    return converted.emplace(text, std::move(bytes)).first->second;
}

std::string format_text(const char* text, std::initializer_list<std::string_view> values)
{
    std::string_view format = gbk(text);
    std::string out;
    const std::string_view* value = values.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        bool placeholder = format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd');
        if (placeholder && value != values.end()) {
            out += *value++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

namespace {

void append_escape(std::string& out, const char* format, unsigned long value)
{
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, format, value);
    out += escaped;
}

}  // namespace

std::string escaped_text(std::string_view utf8, bool in_utf8)
{
    std::string out;
    if (utf8_to_gbk(utf8, out)) {
        if (in_utf8)
            out.assign(utf8);
        return out;
    }
    // Character by character, only for the rare text that needs it.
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
        if (!utf8_to_gbk(character, converted))
            append_escape(out, "\\u{%04lX}", code_point_of(character));
        else if (in_utf8)
            out += character;
        else
            out += converted;
        utf8.remove_prefix(length);
    }
    return out;
}

std::string message_in_gbk(std::string_view utf8)
{
    return escaped_text(utf8, false);
}
