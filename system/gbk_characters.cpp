// The facts of every GBK character, filled once from the platform's converter, and what the rest
// of the program asks of them: character lengths, whether text is GBK, display widths, text
// made fit to show; and the UTF-8 form appended, through the platform's put_as_utf8.
#include "system/gbk_characters.h"

#include "system/encoding.h"

namespace {

// Single bytes by their value; two-byte codes by lead * 256 + trail. A two-byte code is noted
// only where its lead byte is no character on its own.
character_facts byte_facts[256];
character_facts pair_facts[256 * 256];

constexpr character_facts no_character = {0, 1, false};

bool filled = false;

// Fills the tables before their first use, where a program uses them without having opened the
// console (a data-file tool, a test).
void ensure_filled()
{
    if (!filled)
        fill_conversion_tables();
}

bool is_control(char32_t code_point)
{
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

character_facts facts_of(std::size_t length, char32_t code_point, int width)
{
    bool control = is_control(code_point);
    // A control character is never shown as it is: where it stands, U+FFFD takes one column.
    int columns = control ? 1 : width < 0 ? 0 : width;
    return {static_cast<unsigned char>(length), static_cast<unsigned char>(columns), control};
}

} // namespace

void fill_character_facts(describe_codes describe)
{
    filled = true;
    for (int byte = 0; byte < 256; ++byte) {
        char code = static_cast<char>(byte);
        code_description d{};
        describe(&code, 1, 1, &d);
        byte_facts[byte] = d.whole ? facts_of(1, d.code_point, d.width) : no_character;
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        if (byte_facts[lead].length == 1)
            continue;
        char codes[2 * 256];
        int trails[256];
        std::size_t count = 0;
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            codes[2 * count] = static_cast<char>(lead);
            codes[2 * count + 1] = static_cast<char>(trail);
            trails[count++] = trail;
        }
        code_description described[256] = {};
        describe(codes, 2, count, described);
        for (std::size_t i = 0; i < count; ++i) {
            const code_description& d = described[i];
            pair_facts[lead * 256 + trails[i]] = d.whole ? facts_of(2, d.code_point, d.width) : no_character;
        }
    }
}

const character_facts& facts_at(std::string_view bytes)
{
    auto lead = static_cast<unsigned char>(bytes[0]);
    const character_facts& single = byte_facts[lead];
    if (single.length == 1 || bytes.size() < 2)
        return single;
    const character_facts& pair = pair_facts[lead * 256 + static_cast<unsigned char>(bytes[1])];
    return pair.length == 2 ? pair : single;
}

bool is_east_asian_wide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}

// ----- What encoding.h promises ---------------------------------------------------------------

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

} // namespace

shown_text showable_text(std::string_view gbk_bytes, char mark, std::string& kept)
{
    ensure_filled();
    // How far each character takes the loop is decided by a branch, not by a table's answer, so
    // that the processor starts on the next character before the table has answered: a listing
    // asks this of three values a row, which took 33 ns a value when the next character waited
    // for the answer, 18 ns so.
    int width = 0;
    const auto* start = reinterpret_cast<const unsigned char*>(gbk_bytes.data());
    const auto* end = start + gbk_bytes.size();
    for (const auto* at = start; at < end;) {
        const character_facts& single = byte_facts[*at];
        if (single.length == 1 && !single.control) {
            width += single.width;
            at += 1;
            continue;
        }
        if (single.length == 0 && end - at >= 2) {
            const character_facts& pair = pair_facts[*at * 256 + at[1]];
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
