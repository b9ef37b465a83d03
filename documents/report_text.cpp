// The figures' text that the page and the JSON share.
#include "documents/report_text.h"

#include "text/gbk_characters.h"
#include "text/utf8.h"

#include <cstdio>

// Turns amounts, GBK bytes, doubtful UTF-8 and dates into UTF-8 strings, each function working
// from its arguments alone with no shared state; utf8_of_field only fetches the bytes and leaves
// converting to utf8_of_gbk.
std::string yuan_text(std::int64_t fen, bool grouped)
{
    bool negative = fen < 0;
    // Negated as unsigned, since the lowest int64 has no positive counterpart and negating it
    // signed would overflow.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(fen) : static_cast<std::uint64_t>(fen);
    std::string whole = std::to_string(magnitude / 100);
    // Works from the right, so earlier commas shift no later position: 1234567 becomes 1234,567,
    // then 1,234,567.
    if (grouped)
        for (std::size_t at = whole.size(); at > 3; at -= 3)
            whole.insert(at - 3, ",");
    char cents[4];
    std::snprintf(cents, sizeof cents, "%02u", static_cast<unsigned>(magnitude % 100));
    return (negative ? "-" : "") + whole + "." + cents;
}

bool sum_known(const amount_sum& sum)
{
    return sum.summed > 0 || sum.unreadable == 0;
}

std::string utf8_of_gbk(std::string_view gbk)
{
    std::string out;
    append_as_utf8(out, gbk);
    return out;
}

std::string utf8_of_field(const node& record, field f)
{
    return utf8_of_gbk(field_text(record, f));
}

std::string valid_utf8_text(std::string_view text)
{
    if (is_valid_utf8(text))
        return std::string(text);
    std::string out;
    while (!text.empty()) {
        std::size_t length = utf8_sequence_length(text);
        // Dropping one byte per U+FFFD keeps the loop advancing and resumes at the very next byte.
        if (length == 0) {
            append_utf8(out, 0xFFFD);
            text.remove_prefix(1);
        } else {
            out += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return out;
}

std::string local_day_text(std::int64_t moment)
{
    calendar_date date{};
    local_date_of(moment, date);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}
