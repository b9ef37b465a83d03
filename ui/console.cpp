// Console output buffering, and the shared token and integer readers.
#include "ui/console.h"

#include "system/platform.h"
#include "text/gbk_characters.h"
#include "ui/console_output.h"
#include "ui/text.h"
#include "ui/ui_state.h"

#include <algorithm>
#include <cstdint>

ui_state ui;

namespace {

// Buffers bytes of one kind: what is buffered of the other kind is sent first.
void buffer_output(std::string_view bytes, bool shown)
{
    if (ui.console.output_shown != shown || sizeof ui.console.output - ui.console.output_used < bytes.size())
        flush_console();
    ui.console.output_shown = shown;
    if (bytes.size() > sizeof ui.console.output) {
        if (shown)
            write_console(bytes.data(), bytes.size());  // already in the console's own bytes
        else
            write_console_text(bytes);
        return;
    }
    bytes.copy(ui.console.output + ui.console.output_used, bytes.size());
    ui.console.output_used += bytes.size();
}

bool is_white_space(int byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f';
}

// A control character: the C0 codes that are not white space (NUL among them) and DEL. Typed into
// a field it would reach every later listing's terminal raw (an escape sequence moves the cursor,
// sets colours or the clipboard; a NUL hides the rest of the field), so no token may hold one.
bool is_c0_or_delete(int byte)
{
    return byte < 0x20 || byte == 0x7F;
}

bool is_digit(int byte)
{
    return byte >= '0' && byte <= '9';
}

// The next input byte without taking it, or -1 at the end of input. Everything written so far
// is sent before the program waits, so a prompt is always on the screen first.
int peek_byte()
{
    if (ui.console.input_at == ui.console.input_end) {
        if (ui.console.stream_ended)
            return -1;
        flush_console();
        long got = read_console(ui.console.input, sizeof ui.console.input);
        if (got <= 0) {
            ui.console.stream_ended = true;
            return -1;
        }
        ui.console.input_at = 0;
        ui.console.input_end = static_cast<std::size_t>(got);
    }
    return static_cast<unsigned char>(ui.console.input[ui.console.input_at]);
}

int next_byte()
{
    int byte = peek_byte();
    if (byte >= 0)
        ++ui.console.input_at;
    return byte;
}

// Skips white space. Returns false, noting that input ran out, when nothing follows it.
bool skip_white_space()
{
    while (is_white_space(peek_byte()))
        ++ui.console.input_at;
    if (peek_byte() < 0) {
        ui.console.reader_ran_out = true;
        return false;
    }
    return true;
}

// Takes the rest of the current token, up to the next white space or the end of input, keeping
// at most limit bytes of it in kept. Tells whether it was longer than limit and whether it holds
// the mark of a character that cannot be stored.
struct taken_token {
    bool too_long;
    bool unstorable;
};

taken_token take_token(std::string& kept, std::size_t limit)
{
    taken_token taken{false, false};
    for (int byte = peek_byte(); byte >= 0 && !is_white_space(byte); byte = peek_byte()) {
        ++ui.console.input_at;
        taken.unstorable = taken.unstorable || static_cast<char>(byte) == unstorable_mark || is_c0_or_delete(byte);
        if (kept.size() < limit)
            kept += static_cast<char>(byte);
        else
            taken.too_long = true;
    }
    return taken;
}

}  // namespace

void open_console()
{
    open_console_streams();
    ui.console.display_width_table = console_converts();
    if (ui.console.display_width_table)
        fill_conversion_tables();
    int width = console_width();
    ui.console.table_line_ends = ui.console.display_width_table || (width != 0 && width != 80);
    ui.console.values_as_stored = !ui.console.display_width_table && !console_is_terminal();
    ui.console.unshowable_mark = ui.console.display_width_table ? unstorable_mark : '?';
    ui.console.output_used = 0;
    ui.console.input_at = ui.console.input_end = 0;
    ui.console.stream_ended = ui.console.reader_ran_out = false;
}

void close_console()
{
    flush_console();
    close_console_streams();
}

void flush_console()
{
    if (ui.console.output_shown)
        write_console(ui.console.output, ui.console.output_used);  // already in the console's own bytes
    else
        write_console_text(std::string_view(ui.console.output, ui.console.output_used));
    ui.console.output_used = 0;
}

bool table_by_display_width()
{
    return ui.console.display_width_table;
}

bool table_lines_end()
{
    return ui.console.table_line_ends;
}

bool values_written_as_stored()
{
    return ui.console.values_as_stored;
}

shown_text showable(std::string_view stored, std::string& kept)
{
    if (ui.console.values_as_stored)
        return {stored, static_cast<int>(stored.size())};
    shown_text shown = showable_text(stored, ui.console.unshowable_mark, kept);
    if (!ui.console.display_width_table)
        shown.width = static_cast<int>(shown.text.size());  // the GBK console: a byte, a column
    return shown;
}

void write_text(std::string_view bytes)
{
    buffer_output(bytes, false);
}

bool console_shows_utf8_text()
{
    return console_shows_utf8();
}

std::string shown_bytes(std::string_view gbk_text)
{
    if (!console_shows_utf8())
        return std::string(gbk_text);
    std::string utf8;
    append_as_utf8(utf8, gbk_text);
    return utf8;
}

void write_shown_text(std::string_view bytes)
{
    buffer_output(bytes, console_shows_utf8());
}

void write_line(std::string_view bytes)
{
    write_text(bytes);
    write_text("\n");
}

token_read read_token(std::string& token, std::size_t capacity)
{
    token.clear();
    if (!skip_white_space())
        return token_read::ended;
    taken_token taken = take_token(token, capacity - 1);
    if (taken.unstorable)
        return token_read::unstorable;
    return taken.too_long ? token_read::too_long : token_read::ok;
}

integer_read read_integer(long long& value)
{
    if (!skip_white_space())
        return integer_read::ended;
    bool negative = false;
    if (peek_byte() == '+' || peek_byte() == '-')
        negative = next_byte() == '-';
    if (!is_digit(peek_byte())) {
        std::string ignored;
        take_token(ignored, 0);
        return integer_read::not_a_number;
    }
    // Digits beyond what 32 bits hold are consumed all the same; the value is then one that no
    // answer accepts, and not 0.
    constexpr long long beyond_32_bits = 1LL << 32;
    long long magnitude = 0;
    while (is_digit(peek_byte()))
        magnitude = std::min(magnitude * 10 + (next_byte() - '0'), beyond_32_bits);
    value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX || value < INT32_MIN)
        value = beyond_32_bits;
    return integer_read::number;
}

bool input_exhausted()
{
    return ui.console.reader_ran_out;
}

bool ask_token(std::string_view prompt, std::string& token, std::size_t capacity)
{
    for (;;) {
        write_text(prompt);
        switch (read_token(token, capacity)) {
        case token_read::ok:
            return true;
        case token_read::ended:
            return false;
        case token_read::too_long:
            write_line(format_text("\n\t\t>>>>>>>>>>提示:输入过长,最多%d个字节,请重新输入!<<<<<<<<<<",
                                   {std::to_string(capacity - 1)}));
            break;
        case token_read::unstorable:
            write_line(gbk("\n\t\t>>>>>>>>>>提示:输入含有无法保存的字符,请重新输入!<<<<<<<<<<"));
            break;
        }
    }
}

bool ask_field(std::string_view prompt, node& record, field f)
{
    std::string token;
    if (!ask_token(prompt, token, slot(record, f).capacity))
        return false;
    set_field(record, f, token);
    return true;
}
