// What one device's label says.
#include "documents/label_text.h"

#include "documents/report_text.h"
#include "text/gbk_characters.h"
#include "text/utf8.h"

namespace {

// The word before the purchase time on a label.
constexpr const char* bought_word = "购入 ";

}  // namespace

std::string showable_line(const std::string& text)
{
    std::string shown;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t length = utf8_sequence_length(rest);
        // A length of 0 means no valid sequence starts here; testing it first keeps code_point_of
        // from getting an empty view.
        if (length == 0 || is_c0_c1_or_delete(code_point_of(rest.substr(0, length))))
            shown += unshowable_mark;
        else
            shown += rest.substr(0, length);
        // A bad byte is passed alone, since removing 0 would loop forever: "A\xFFB" gives A,
        // U+FFFD, B.
        rest.remove_prefix(length == 0 ? 1 : length);
    }
    return shown;
}

label_text label_text_of(const node& record)
{
    label_text text;
    text.code = utf8_of_field(record, field::num);
    text.number = showable_line(text.code);
    text.name = showable_line(utf8_of_field(record, field::name));
    text.kind = showable_line(utf8_of_field(record, field::kind));
    std::string bought = showable_line(utf8_of_field(record, field::buy_time));
    // Without a time the line stays empty, so draw_line skips it rather than printing the word
    // alone; its share of the height is still reserved.
    if (!bought.empty())
        text.bought = bought_word + bought;
    return text;
}

// Control characters are inserted too, so text not passed through showable_line first would have
// check_fonts look for them in the fonts.
void note_characters(std::string_view text, character_set& characters)
{
    while (!text.empty()) {
        std::size_t length = utf8_sequence_length(text);
        if (length != 0 && text[0] != ' ')  // a space is drawn by every font: nothing to find
            characters.insert(code_point_of(text.substr(0, length)));
        text.remove_prefix(length == 0 ? 1 : length);
    }
}
