// The remembered conversion of UTF-8 to GBK: a table filled one character at a time from the
// platform's own converter, keyed by the character's bytes. (GBK to UTF-8 needs none of its own:
// the tables of gbk_characters.cpp know every GBK character.)
#include "text/utf8_to_gbk_remembered.h"

#include "system/encoding.h"
#include "text/text_state.h"
#include "text/utf8.h"

#include <cstdint>

namespace {

// A slot's forms beside a GBK form itself (see remembered_gbk_forms).
constexpr std::uint32_t no_gbk_form = 0xFF000000;
constexpr std::uint32_t convert_each_time = 0xFE000000;

std::uint32_t& gbk_slot(std::string_view character)
{
    auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(character[i])); };
    if (character.size() == 2)
        return text_layer.remembered.two_byte[(byte(0) - 0xC0) * 64 + (byte(1) - 0x80)];
    return text_layer.remembered.three_byte[(byte(0) - 0xE0) * 4096 + (byte(1) - 0x80) * 64 + (byte(2) - 0x80)];
}

std::uint32_t learn_gbk_form(std::string_view character)
{
    std::string gbk_bytes;
    if (!utf8_to_gbk(character, gbk_bytes))
        return no_gbk_form;
    if (gbk_bytes.empty() || gbk_bytes.size() > 2)
        return convert_each_time;
    std::uint32_t form = static_cast<std::uint32_t>(gbk_bytes.size()) << 24;
    for (char c : gbk_bytes)
        form = (form & 0xFF000000) | ((form & 0xFFFF) << 8) | static_cast<unsigned char>(c);
    return form;
}

// Appends the GBK form of one character (of two bytes or more) by the converter.
bool append_converted(std::string& out, std::string_view character)
{
    std::string gbk_bytes;
    if (!utf8_to_gbk(character, gbk_bytes))
        return false;
    out += gbk_bytes;
    return true;
}

}  // namespace

bool append_utf8_as_gbk_remembered(std::string& out, std::string_view utf8)
{
    // Written through a pointer into room made once: a character's GBK form is never longer than
    // its UTF-8 one, except in the converter's own cases, which make their own room.
    std::size_t written = out.size();
    out.resize(written + utf8.size());
    char* to = &out[written];
    bool converted = true;
    while (!utf8.empty()) {
        unsigned char lead = static_cast<unsigned char>(utf8[0]);
        if (lead < 0x80) {
            *to++ = static_cast<char>(lead);
            utf8.remove_prefix(1);
            continue;
        }
        std::size_t length = utf8_sequence_length(utf8);
        if (length == 0) {
            converted = false;
            break;
        }
        std::string_view character = utf8.substr(0, length);
        utf8.remove_prefix(length);
        std::uint32_t form = convert_each_time;
        if (length < 4) {  // beyond the Basic Multilingual Plane GBK has nothing: asked each time
            std::uint32_t& slot = gbk_slot(character);
            if (slot == 0)
                slot = learn_gbk_form(character);
            form = slot;
        }
        if (form == no_gbk_form) {
            converted = false;
            break;
        }
        if (form == convert_each_time) {
            written = static_cast<std::size_t>(to - out.data());
            out.resize(written);
            if (!append_converted(out, character))
                return false;
            written = out.size();
            out.resize(written + utf8.size());
            to = &out[written];
            continue;
        }
        if (form >> 24 == 2)
            *to++ = static_cast<char>((form >> 8) & 0xFF);
        *to++ = static_cast<char>(form & 0xFF);
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return converted;
}
