// Console output buffering and conversion, and the shared token and integer readers.
#include "shell/console.h"

#include "shell/encoding.h"
#include "shell/platform.h"

#include <algorithm>
#include <cstdint>

namespace {

bool utf8_mode = false;
bool table_line_ends = false;

// What is written, until it is sent: at the latest when it reaches the flush size, and always
// before the program waits for input. A listing of a large register is a hundred megabytes or
// more, and a file takes it fastest in large writes.
constexpr std::size_t output_flush_size = 1 << 20;
constexpr std::size_t output_room_limit = 1 << 16;  // the most output_room hands out
char output[output_flush_size + output_room_limit];
std::size_t output_used = 0;

char input[1 << 16];
std::size_t input_at = 0;
std::size_t input_end = 0;
bool input_closed = false;
bool input_ran_out = false;

bool is_white_space(int byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' ||
           byte == '\f';
}

bool is_digit(int byte)
{
    return byte >= '0' && byte <= '9';
}

// The next input byte without taking it, or -1 at the end of input. Everything written so far
// is sent before the program waits, so a prompt is always on the screen first.
int peek_byte()
{
    if (input_at == input_end) {
        if (input_closed)
            return -1;
        flush_console();
        long got = read_console(input, sizeof input);
        if (got <= 0) {
            input_closed = true;
            return -1;
        }
        input_at = 0;
        input_end = static_cast<std::size_t>(got);
    }
    return static_cast<unsigned char>(input[input_at]);
}

int next_byte()
{
    int byte = peek_byte();
    if (byte >= 0)
        ++input_at;
    return byte;
}

// Skips white space. Returns false, noting that input ran out, when nothing follows it.
bool skip_white_space()
{
    while (is_white_space(peek_byte()))
        ++input_at;
    if (peek_byte() < 0) {
        input_ran_out = true;
        return false;
    }
    return true;
}

// Takes the rest of the current token, up to the next white space or the end of input, keeping
// at most limit bytes of it in kept. Returns false when the token was longer than limit.
bool take_token(std::string& kept, std::size_t limit)
{
    bool whole = true;
    for (int byte = peek_byte(); byte >= 0 && !is_white_space(byte); byte = peek_byte()) {
        ++input_at;
        if (kept.size() < limit)
            kept += static_cast<char>(byte);
        else
            whole = false;
    }
    return whole;
}

} // namespace

void open_console()
{
    open_console_streams();
    open_encodings();
    utf8_mode = console_speaks_utf8();
    int width = console_width();
    table_line_ends = utf8_mode || (width != 0 && width != 80);
    output_used = 0;
    input_at = input_end = 0;
    input_closed = input_ran_out = false;
}

void flush_console()
{
    write_console(output, output_used);
    output_used = 0;
}

bool utf8_console()
{
    return utf8_mode;
}

bool table_lines_end()
{
    return table_line_ends;
}

void write(std::string_view bytes)
{
    static std::string converted;
    if (utf8_mode) {
        converted.clear();
        append_as_utf8(converted, bytes);
        bytes = converted;
    }
    while (!bytes.empty()) {
        std::size_t part = std::min(bytes.size(), sizeof output - output_used);
        bytes.copy(output + output_used, part);
        output_used += part;
        bytes.remove_prefix(part);
        if (output_used >= output_flush_size)
            flush_console();
    }
}

char* output_room(std::size_t size)
{
    if (sizeof output - output_used < size)
        flush_console();
    return output + output_used;
}

void keep_output(const char* end)
{
    output_used = static_cast<std::size_t>(end - output);
    if (output_used >= output_flush_size)
        flush_console();
}

void write_line(std::string_view bytes)
{
    write(bytes);
    write("\n");
}

token_read read_token(std::string& token, std::size_t capacity)
{
    token.clear();
    if (!skip_white_space())
        return token_read::ended;
    if (!utf8_mode)
        return take_token(token, capacity - 1) ? token_read::ok : token_read::too_long;

    // A GBK character of two bytes is at most three in UTF-8, so a typed token of more than
    // twice the capacity cannot fit whatever it holds.
    std::string typed;
    if (!take_token(typed, 2 * capacity))
        return token_read::too_long;
    if (!utf8_to_gbk(typed, token))
        return token_read::unstorable;
    return token.size() < capacity ? token_read::ok : token_read::too_long;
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
    return input_ran_out;
}

bool ask_token(std::string_view prompt, std::string& token, std::size_t capacity)
{
    for (;;) {
        write(prompt);
        switch (read_token(token, capacity)) {
        case token_read::ok:
            return true;
        case token_read::ended:
            return false;
        case token_read::too_long:
            write_line(fill("\n\t\t>>>>>>>>>>提示:输入过长,最多%d个字节,请重新输入!<<<<<<<<<<",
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
