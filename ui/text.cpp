// The program's own texts in GBK, and texts composed from them.
#include "ui/text.h"

#include "system/encoding.h"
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
