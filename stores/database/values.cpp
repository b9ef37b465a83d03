// Values across the boundary: UTF-8 in the database, GBK in the records.
#include "stores/database/internal.h"

#include "text/gbk_characters.h"
#include "text/utf8_to_gbk_remembered.h"

using namespace database_internal;

namespace database_internal {

// Turns the text of database fields into the GBK text of a record and back. take_array splits the
// text of a PostgreSQL array and hands each element to take_value, which converts it, checks its
// size and stores it; record_values goes the other way. A false result can leave the target partly
// filled.
bool take_value(node& fresh, int i, std::string_view utf8, std::string& gbk)
{
    // ASCII is the same in both, and most values are: those are taken as they are.
    unsigned high = 0;
    for (char c : utf8)
        high |= static_cast<unsigned char>(c) & 0x80;
    std::string_view text = utf8;
    if (high != 0) {
        gbk.clear();
        if (!append_utf8_as_gbk_remembered(gbk, utf8))
            return false;
        text = gbk;
    }
    // Measured after conversion, in GBK bytes, and kept below the capacity: a field of 20 takes 19
    // at most.
    if (text.size() >= record_fields[i].place.capacity)
        return false;
    set_new_field(fresh, static_cast<field>(i), text);
    return true;
}

bool record_values(const node& record, std::string (&values)[field_count])
{
    for (int i = 0; i < field_count; ++i) {
        values[i].clear();
        if (!append_as_utf8(values[i], field_text(record, static_cast<field>(i))))
            return false;
    }
    return true;
}

bool take_array(std::string_view array, node& fresh, std::string& gbk)
{
    if (array.size() < 2 || array.front() != '{' || array.back() != '}')
        return false;
    std::size_t at = 1;
    for (int i = 0; i < field_count; ++i) {
        std::string value;
        if (at < array.size() && array[at] == '"') {
            // Within quotes a comma or brace is plain text, and a backslash makes the next
            // character text too: "a\"b" gives a"b.
            for (++at; at < array.size() && array[at] != '"'; ++at) {
                if (array[at] == '\\')
                    ++at;
                if (at < array.size())
                    value += array[at];
            }
            ++at;
        } else {
            while (at < array.size() && array[at] != ',' && array[at] != '}')
                value += array[at++];
        }
        if (!take_value(fresh, i, value, gbk))
            return false;
        // A comma must follow each field but the last, and the closing brace the last, so too few
        // or too many elements are refused.
        if (at >= array.size() || array[at] != (i + 1 < field_count ? ',' : '}'))
            return false;
        ++at;
    }
    return at == array.size();
}

}  // namespace database_internal
