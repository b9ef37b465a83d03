// Reading the prices and dates people type, in each form the register's fields are found to hold.
#include "text/lenient_values.h"

#include "text/gbk_characters.h"

#include <cstddef>
#include <string>

namespace {

// The text's UTF-8 form, in the room given: the few non-ASCII signs the forms know (￥, ¥, 元,
// 年, 月, 日) are matched as UTF-8, so that the source spells them as they read. ASCII text,
// which most fields are, is its own UTF-8.
std::string_view as_utf8(std::string_view gbk, char* room)
{
    bool ascii = true;
    for (char c : gbk)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return gbk;
    bool whole = true;
    char* end = put_as_utf8(gbk, room, whole);
    return {room, static_cast<std::size_t>(end - room)};
}

// The most GBK bytes of any field the forms are read in (a scrap date's 14, a price's 9).
constexpr std::size_t longest_field = 14;

// Whether text holds word at offset. A byte loop: the words are a few bytes, and a report asks
// it of two fields of every device (a call of memcmp for each took 8% of a million devices' report).
bool holds_at(std::string_view text, std::size_t offset, std::string_view word)
{
    if (text.size() < offset + word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (text[offset + i] != word[i])
            return false;
    return true;
}

// Removes word from the start of text, where it stands there.
bool take_prefix(std::string_view& text, std::string_view word)
{
    if (!holds_at(text, 0, word))
        return false;
    text.remove_prefix(word.size());
    return true;
}

// Removes word from the end of text, where it stands there.
bool take_suffix(std::string_view& text, std::string_view word)
{
    if (text.size() < word.size() || !holds_at(text, text.size() - word.size(), word))
        return false;
    text.remove_suffix(word.size());
    return true;
}

// The ideographic space, which a Chinese input method types.
constexpr std::string_view wide_space = "\u3000";

// Drops the spaces (ASCII and the ideographic one) at both ends of text.
std::string_view trimmed(std::string_view text)
{
    for (;;) {
        if (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        else if (!take_prefix(text, wide_space))
            break;
    }
    for (;;) {
        if (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        else if (!take_suffix(text, wide_space))
            break;
    }
    return text;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads from 1 to most digits at the start of text into value, removing them.
bool take_number(std::string_view& text, std::size_t most, int& value)
{
    std::size_t count = 0;
    value = 0;
    while (count < text.size() && count < most && is_digit(text[count]))
        value = value * 10 + (text[count++] - '0');
    text.remove_prefix(count);
    return count > 0 && (text.empty() || !is_digit(text.front()));
}

// Reads the whole part of an amount: digits, or groups of three after a first of one to three,
// each after a comma.
bool take_whole_yuan(std::string_view& text, std::int64_t& yuan)
{
    yuan = 0;
    std::size_t digits = 0;
    while (digits < text.size() && is_digit(text[digits]))
        yuan = yuan * 10 + (text[digits++] - '0');
    if (digits == 0 || digits > 12)
        return false;
    text.remove_prefix(digits);
    if (text.empty() || text.front() != ',')
        return true;
    if (digits > 3)
        return false;
    while (!text.empty() && text.front() == ',') {
        if (text.size() < 4 || !is_digit(text[1]) || !is_digit(text[2]) || !is_digit(text[3]) ||
            (text.size() > 4 && is_digit(text[4])))
            return false;
        yuan = yuan * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
        text.remove_prefix(4);
    }
    return true;
}

// Whether year, month and day name a real date.
bool is_real_date(int year, int month, int day)
{
    return year >= 1000 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

// Reads what follows the year in a form of separators: the month, and the day after the same
// separator.
bool take_separated(std::string_view text, char separator, written_date& read)
{
    if (!take_prefix(text, std::string_view(&separator, 1)) || !take_number(text, 2, read.date.month))
        return false;
    read.day_given = take_prefix(text, std::string_view(&separator, 1));
    if (read.day_given && !take_number(text, 2, read.date.day))
        return false;
    return text.empty();
}

// Reads what follows the year in the Chinese form: 年, the month, 月, and maybe the day and 日.
bool take_chinese(std::string_view text, written_date& read)
{
    if (!take_prefix(text, "年") || !take_number(text, 2, read.date.month) || !take_prefix(text, "月"))
        return false;
    read.day_given = !text.empty();
    if (read.day_given && (!take_number(text, 2, read.date.day) || !take_prefix(text, "日")))
        return false;
    return text.empty();
}

// Reads eight digits YYYYMMDD.
bool take_compact(std::string_view text, written_date& read)
{
    if (text.size() != 8)
        return false;
    int digits[8];
    for (std::size_t i = 0; i < 8; ++i) {
        if (!is_digit(text[i]))
            return false;
        digits[i] = text[i] - '0';
    }
    read.date = {digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3], digits[4] * 10 + digits[5],
                 digits[6] * 10 + digits[7]};
    read.day_given = true;
    return true;
}

}  // namespace

bool read_amount(std::string_view gbk, std::int64_t& fen)
{
    if (gbk.size() > longest_field)
        return false;
    char room[utf8_room(longest_field)];
    std::string_view text = trimmed(as_utf8(gbk, room));
    if (!take_prefix(text, "￥"))
        take_prefix(text, "¥");
    if (!take_suffix(text, "元"))
        take_suffix(text, "圆");
    text = trimmed(text);
    std::int64_t yuan = 0;
    if (!take_whole_yuan(text, yuan))
        return false;
    int hundredths = 0;
    if (take_prefix(text, ".")) {
        std::size_t decimals = 0;
        while (decimals < text.size() && is_digit(text[decimals]))
            ++decimals;
        if (decimals == 0 || decimals > 2 || decimals != text.size())
            return false;
        hundredths = (text[0] - '0') * 10 + (decimals == 2 ? text[1] - '0' : 0);
        text.remove_prefix(decimals);
    }
    if (!text.empty())
        return false;
    fen = yuan * 100 + hundredths;
    return true;
}

bool read_date(std::string_view gbk, written_date& read)
{
    if (gbk.size() > longest_field)
        return false;
    char room[utf8_room(longest_field)];
    std::string_view text = trimmed(as_utf8(gbk, room));
    read = {{0, 0, 1}, false};
    bool formed = false;
    if (text.size() == 8 && text.find_first_not_of("0123456789") == std::string_view::npos) {
        formed = take_compact(text, read);
    } else {
        std::string_view rest = text;
        if (!take_number(rest, 4, read.date.year) || text.size() - rest.size() != 4)
            return false;
        if (!rest.empty() && (rest.front() == '-' || rest.front() == '/' || rest.front() == '.'))
            formed = take_separated(rest, rest.front(), read);
        else
            formed = take_chinese(rest, read);
    }
    if (!read.day_given)
        read.date.day = 1;
    return formed && is_real_date(read.date.year, read.date.month, read.date.day);
}
