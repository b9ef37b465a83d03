// Console output buffering, and the shared token and integer readers.
#include "ui/console.h"

#include "system/platform.h"
#include "text/gbk_characters.h"
#include "ui/console_output.h"
#include "ui/text.h"

#include <algorithm>
#include <cstdint>

namespace {

// The console as this layer keeps it for the run.
struct console_state {
    // How the table is laid out and values are shown, as open_console found the console.
    bool display_width_table = false;
    bool table_line_ends = false;
    bool values_as_stored = true;
    // What stands for a character that is not shown as it is: the mark a converting console
    // shows as U+FFFD, or "?" on a GBK terminal.
    char unshowable_mark = '?';

    // What is written, until it is sent: when the next text would not fit, and always before the
    // program waits for input. A listing of a large register is a hundred megabytes or more, and
    // a file takes it fastest in large writes. Each text goes out whole in one write, so a
    // conversion below never finds a character cut in two.
    char output[1 << 20];
    std::size_t output_used = 0;
    bool output_shown = false;  // what is buffered is in the console's own bytes, not GBK

    // What is read of standard input and not yet taken.
    char input[1 << 16];
    std::size_t input_at = 0;
    std::size_t input_end = 0;
    bool stream_ended = false;    // standard input has given its last byte
    bool reader_ran_out = false;  // a reader wanted a token or a number and found no more input
};

console_state console;

// Buffers bytes of one kind: what is buffered of the other kind is sent first.
void buffer_output(std::string_view bytes, bool shown)
{
    if (console.output_shown != shown || sizeof console.output - console.output_used < bytes.size())
        flush_console();
    console.output_shown = shown;
    if (bytes.size() > sizeof console.output) {
        if (shown)
            write_console(bytes.data(), bytes.size());  // already in the console's own bytes
        else
            write_console_text(bytes);
        return;
    }
    bytes.copy(console.output + console.output_used, bytes.size());
    console.output_used += bytes.size();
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
    if (console.input_at == console.input_end) {
        if (console.stream_ended)
            return -1;
        flush_console();
        long got = read_console(console.input, sizeof console.input);
        if (got <= 0) {
            console.stream_ended = true;
            return -1;
        }
        console.input_at = 0;
        console.input_end = static_cast<std::size_t>(got);
    }
    return static_cast<unsigned char>(console.input[console.input_at]);
}

int next_byte()
{
    int byte = peek_byte();
    if (byte >= 0)
        ++console.input_at;
    return byte;
}

// Skips white space. Returns false, noting that input ran out, when nothing follows it.
bool skip_white_space()
{
    while (is_white_space(peek_byte()))
        ++console.input_at;
    if (peek_byte() < 0) {
        console.reader_ran_out = true;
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
        ++console.input_at;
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
    console.display_width_table = console_converts();
    if (console.display_width_table)
        fill_conversion_tables();
    int width = console_width();
    console.table_line_ends = console.display_width_table || (width != 0 && width != 80);
    console.values_as_stored = !console.display_width_table && !console_is_terminal();
    console.unshowable_mark = console.display_width_table ? unstorable_mark : '?';
    console.output_used = 0;
    console.input_at = console.input_end = 0;
    console.stream_ended = console.reader_ran_out = false;
}

void close_console()
{
    flush_console();
    close_console_streams();
}

void flush_console()
{
    if (console.output_shown)
        write_console(console.output, console.output_used);  // already in the console's own bytes
    else
        write_console_text(std::string_view(console.output, console.output_used));
    console.output_used = 0;
}

bool table_by_display_width()
{
    return console.display_width_table;
}

bool table_lines_end()
{
    return console.table_line_ends;
}

bool values_written_as_stored()
{
    return console.values_as_stored;
}

shown_text showable(std::string_view stored, std::string& kept)
{
    if (console.values_as_stored)
        return {stored, static_cast<int>(stored.size())};
    shown_text shown = showable_text(stored, console.unshowable_mark, kept);
    if (!console.display_width_table)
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
    return console.reader_ran_out;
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
