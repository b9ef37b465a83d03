// The facts and the UTF-8 form of every GBK character, filled once from the platform's
// converter, and what the rest of the program asks of them.
#include "text/gbk_characters.h"

#include "system/encoding.h"
#include "text/text_state.h"
#include "text/byte_search.h"
#include "text/utf8.h"

#include <cstring>

text_state text_layer;

namespace {

constexpr character_facts no_character = {0, 1, false};

constexpr utf8_form replacement_form = {{'\xEF', '\xBF', '\xBD'}, 3};  // U+FFFD REPLACEMENT CHARACTER

// Fills the tables before their first use, where a program uses them without having opened the
// console (a data-file tool, a test).
void ensure_filled()
{
    if (!text_layer.tables.filled)
        fill_conversion_tables();
}

// The columns a character takes where the platform has no width rule of its own.
int width_without_rule(char32_t code_point)
{
    return is_east_asian_wide(code_point) ? 2 : 1;
}

// The facts of a whole character of length bytes, as the converter described it.
character_facts facts_of(std::size_t length, const code_description& d)
{
    bool control = is_c0_c1_or_delete(d.code_point);
    int width = d.width_known ? d.width : width_without_rule(d.code_point);
    // A control character is never shown as it is: where it stands, U+FFFD takes one column.
    int columns = control ? 1 : width < 0 ? 0 : width;
    return {static_cast<unsigned char>(length), static_cast<unsigned char>(columns), control};
}

// The UTF-8 form of a code point of the Basic Multilingual Plane.
utf8_form form_of(char32_t code_point)
{
    utf8_form form{};
    form.size = static_cast<unsigned char>(put_utf8(code_point, form.bytes) - form.bytes);
    return form;
}

// Notes one described code of length bytes in its entries of the two text_layer.tables.
void note_code(std::size_t length, const code_description& d, character_facts& facts, utf8_form& form)
{
    facts = d.whole ? facts_of(length, d) : no_character;
    form = d.whole ? form_of(d.code_point) : utf8_form{};
}

// Asks the converter about every pair of GBK's form that starts with lead.
void fill_pairs(int lead)
{
    char codes[2 * 256];
    int trails[256];
    std::size_t count = 0;
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (!has_gbk_pair_form(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)))
            continue;
        codes[2 * count] = static_cast<char>(lead);
        codes[2 * count + 1] = static_cast<char>(trail);
        trails[count++] = trail;
    }
    code_description described[256] = {};
    describe_gbk_codes(codes, 2, count, described);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t at = static_cast<std::size_t>(lead * 256 + trails[i]);
        note_code(2, described[i], text_layer.tables.pair_facts[at], text_layer.tables.pair_forms[at]);
    }
}

}  // namespace

bool has_gbk_pair_form(unsigned char lead, unsigned char trail)
{
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

void fill_conversion_tables()
{
    if (text_layer.tables.filled)
        return;
    text_layer.tables.filled = true;
    for (int byte = 0; byte < 256; ++byte) {
        char code = static_cast<char>(byte);
        code_description d{};
        describe_gbk_codes(&code, 1, 1, &d);
        note_code(1, d, text_layer.tables.byte_facts[byte], text_layer.tables.byte_forms[byte]);
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        if (text_layer.tables.byte_facts[lead].length != 1)
            fill_pairs(lead);
    text_layer.tables.ascii_as_it_is = true;
    for (int byte = 0; byte < 0x80; ++byte)
        text_layer.tables.ascii_as_it_is &= text_layer.tables.byte_forms[byte].size == 1 &&
                                            text_layer.tables.byte_forms[byte].bytes[0] == static_cast<char>(byte);
}

const character_facts& facts_at(std::string_view bytes)
{
    auto lead = static_cast<unsigned char>(bytes[0]);
    const character_facts& single = text_layer.tables.byte_facts[lead];
    if (single.length == 1 || bytes.size() < 2)
        return single;
    const character_facts& pair = text_layer.tables.pair_facts[lead * 256 + static_cast<unsigned char>(bytes[1])];
    return pair.length == 2 ? pair : single;
}

bool is_east_asian_wide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}

std::size_t gbk_character_length(std::string_view bytes)
{
    ensure_filled();
    return bytes.empty() ? 0 : facts_at(bytes).length;
}

bool is_gbk(std::string_view bytes)
{
    ensure_filled();
    while (!bytes.empty()) {
        std::size_t length = facts_at(bytes).length;
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

char* put_as_utf8(std::string_view gbk_bytes, char* out, bool& whole)
{
    ensure_filled();
    whole = true;
    const auto* at = reinterpret_cast<const unsigned char*>(gbk_bytes.data());
    const auto* end = at + gbk_bytes.size();
    while (at < end) {
        // A run of ASCII, which the converter gives as it is, is copied eight bytes at a time up
        // to its first byte above ASCII: a table's row is mostly blanks and digits between its
        // bars. Eight bytes put for eight taken fit in the room promised.
        if (text_layer.tables.ascii_as_it_is && end - at >= static_cast<std::ptrdiff_t>(sizeof(byte_word))) {
            byte_word word = load_word(reinterpret_cast<const char*>(at));
            std::memcpy(out, &word, sizeof word);
            byte_word above_ascii = marks_high(word);
            if (above_ascii == 0) {
                at += sizeof word;
                out += sizeof word;
                continue;
            }
            std::size_t ascii = first_marked(above_ascii);
            at += ascii;
            out += ascii;
        }
        const utf8_form* form = &text_layer.tables.byte_forms[*at];
        std::size_t length = 1;
        // Only a byte above ASCII can lead a two-byte code (the table has none for the others).
        if (*at >= 0x80 && end - at >= 2 && text_layer.tables.pair_forms[*at * 256 + at[1]].size != 0) {
            form = &text_layer.tables.pair_forms[*at * 256 + at[1]];
            length = 2;
        }
        if (form->size == 0) {
            form = &replacement_form;
            whole = false;
        }
        // Three bytes whatever the size: the room promised covers the ones past the end.
        std::memcpy(out, form->bytes, 3);
        out += form->size;
        at += length;
    }
    return out;
}

bool append_as_utf8(std::string& out, std::string_view gbk_bytes)
{
    std::size_t from = out.size();
    out.resize(from + utf8_room(gbk_bytes.size()));
    bool whole = true;
    char* end = put_as_utf8(gbk_bytes, &out[from], whole);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return whole;
}

int display_width(std::string_view gbk_bytes)
{
    ensure_filled();
    int width = 0;
    while (!gbk_bytes.empty()) {
        const character_facts& c = facts_at(gbk_bytes);
        width += c.width;
        gbk_bytes.remove_prefix(c.length == 0 ? 1 : c.length);
    }
    return width;
}

namespace {

// The text from its first byte that is not shown as it is (at from): copied into kept with a
// mark for each such byte or character.
shown_text replaced_from(std::string_view gbk_bytes, std::size_t from, int width, char mark, std::string& kept)
{
    kept.assign(gbk_bytes.data(), from);
    for (std::size_t at = from; at < gbk_bytes.size();) {
        const character_facts& c = facts_at(gbk_bytes.substr(at));
        std::size_t length = c.length == 0 ? 1 : c.length;
        if (c.length == 0 || c.control)
            kept += mark;
        else
            kept.append(gbk_bytes.data() + at, length);
        width += c.width;
        at += length;
    }
    return {kept, width};
}

}  // namespace

shown_text showable_text(std::string_view gbk_bytes, char mark, std::string& kept)
{
    ensure_filled();
    // How far each character takes the loop is decided by a branch, not by a table's answer, so
    // that the processor starts on the next character before the table has answered: a listing
    // asks this of three values a row (bench/README.md has the figures).
    int width = 0;
    const auto* start = reinterpret_cast<const unsigned char*>(gbk_bytes.data());
    const auto* end = start + gbk_bytes.size();
    for (const auto* at = start; at < end;) {
        const character_facts& single = text_layer.tables.byte_facts[*at];
        if (single.length == 1 && !single.control) {
            width += single.width;
            at += 1;
            continue;
        }
        if (single.length == 0 && end - at >= 2) {
            const character_facts& pair = text_layer.tables.pair_facts[*at * 256 + at[1]];
            if (pair.length == 2 && !pair.control) {
                width += pair.width;
                at += 2;
                continue;
            }
        }
        return replaced_from(gbk_bytes, static_cast<std::size_t>(at - start), width, mark, kept);
    }
    return {gbk_bytes, width};
}
