// The dialogue's GBK text converted for a console that speaks UTF-8, a line at a time.
#include "ui/console_output.h"

#include "system/platform.h"
#include "text/gbk_characters.h"
#include "ui/ui_state.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

// A line sent to the converting console, and its UTF-8 form: where both lie.
struct converted_line {
    std::string_view gbk;
    const char* utf8;
    std::size_t utf8_size;
};

// Whether text starts with line, a line converted before that ends in a line end.
bool starts_with_line(std::string_view text, std::string_view line)
{
    return !line.empty() && line.back() == '\n' && text.size() >= line.size() &&
           std::memcmp(text.data(), line.data(), line.size()) == 0;
}

// Puts the UTF-8 form of GBK bytes at out, in utf8_room(size) bytes of room, a line (with its
// line end) at a time, and returns the end of it. A listing sends the same separator line after
// every row: a line that is one of the two converted last is copied as it was converted then,
// not converted again. Within a write those two are found where they lie, in the bytes and in
// what was put at out, so a row that is converted once is never copied aside; only the last
// two lines of a write are kept for the next.
char* put_lines_as_utf8(std::string_view gbk_bytes, char* out)
{
    converted_line recent[2];
    for (int i = 0; i < 2; ++i)
        recent[i] = {ui.kept_lines[i].gbk, ui.kept_lines[i].utf8.data(), ui.kept_lines[i].utf8.size()};
    while (!gbk_bytes.empty()) {
        // A line that was converted is a whole line, its line end included, so text that starts
        // with it is that line again: its end need not be looked for.
        bool again = starts_with_line(gbk_bytes, recent[0].gbk);
        if (!again && starts_with_line(gbk_bytes, recent[1].gbk)) {
            std::swap(recent[0], recent[1]);
            again = true;
        }
        if (again) {
            gbk_bytes.remove_prefix(recent[0].gbk.size());
            std::memcpy(out, recent[0].utf8, recent[0].utf8_size);
            out += recent[0].utf8_size;
            continue;
        }
        std::size_t line_end = gbk_bytes.find('\n');
        std::size_t length = line_end == std::string_view::npos ? gbk_bytes.size() : line_end + 1;
        std::string_view line = gbk_bytes.substr(0, length);
        gbk_bytes.remove_prefix(length);
        bool whole;  // a console shows U+FFFD for what is no character, and says nothing more
        char* end = put_as_utf8(line, out, whole);
        recent[1] = recent[0];
        recent[0] = {line, out, static_cast<std::size_t>(end - out)};
        out = end;
    }
    // What recent points at may be the kept lines themselves: made anew before they are replaced.
    kept_line last[2];
    for (int i = 0; i < 2; ++i)
        last[i] = {std::string(recent[i].gbk), std::string(recent[i].utf8, recent[i].utf8_size)};
    ui.kept_lines[0] = std::move(last[0]);
    ui.kept_lines[1] = std::move(last[1]);
    return out;
}

}  // namespace

void write_console_text(std::string_view gbk_bytes)
{
    if (!console_converts()) {
        write_console(gbk_bytes.data(), gbk_bytes.size());
        return;
    }
    // A listing converts a megabyte at a time.
    std::string& utf8 = ui.converted_output;
    if (utf8.size() < utf8_room(gbk_bytes.size()))
        utf8.resize(utf8_room(gbk_bytes.size()));
    char* end = put_lines_as_utf8(gbk_bytes, &utf8[0]);
    write_console(utf8.data(), static_cast<std::size_t>(end - utf8.data()));
}
