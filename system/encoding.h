// Conversions between GBK, the encoding of the register and of the dialogue, and the encodings
// that terminals and source files speak, and the display width of GBK text. Each platform
// implements them with its own converter: iconv on POSIX, the code page API on Windows. What a
// console is shown (GBK to UTF-8 or UTF-16, and widths) comes from tables filled from that
// converter once per run, so that a listing of a million rows asks it nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Opens the converters once, so that none is missing when it is first needed.
void open_encodings();

// Fills the tables of what a converting console is shown, once per run (a later call does
// nothing): at start where the console converts, else when first needed.
void fill_conversion_tables();

// Sets out to the GBK form of UTF-8 text. Returns false when the text is not valid UTF-8 or
// holds a character that GBK lacks.
bool utf8_to_gbk(std::string_view utf8, std::string& out);

// The most bytes of UTF-8 that one GBK byte gives: a GBK character is one of the Basic
// Multilingual Plane, and a byte that is no character gives U+FFFD.
constexpr std::size_t utf8_bytes_per_gbk_byte = 3;

// The room put_as_utf8 needs for size GBK bytes: their most UTF-8, and one character's more,
// which it may write past the end.
constexpr std::size_t utf8_room(std::size_t size)
{
    return utf8_bytes_per_gbk_byte * (size + 1);
}

// Puts the UTF-8 form of GBK bytes at out, which has utf8_room(size) bytes of room, and returns
// the end of what it put. Every byte that does not start a GBK character (a damaged or foreign
// field) becomes U+FFFD, so nothing is dropped and the output never stops; whole is set to
// whether none did. Looked up in the tables of what a converting console is shown, filled at
// the first call where the console did not fill them.
char* put_as_utf8(std::string_view gbk_bytes, char* out, bool& whole);

// Appends the UTF-8 form of GBK bytes to out, as put_as_utf8 puts it. Returns whether no byte
// was replaced by U+FFFD.
bool append_as_utf8(std::string& out, std::string_view gbk_bytes);

// Whether every byte of bytes is part of a GBK character: what append_as_utf8 converts whole.
bool is_gbk(std::string_view bytes);

// The length of the GBK character at the start of bytes (1 or 2), or 0 when they start none.
std::size_t gbk_character_length(std::string_view bytes);

// The number of terminal columns GBK text takes once shown as a converting console shows it.
// A byte that starts no character counts one column, as the U+FFFD shown for it; characters with
// no width of their own count none, and a control character one, as the mark shown for it.
int display_width(std::string_view gbk_bytes);

// GBK text made fit to show, and the display columns it takes on a converting console.
struct shown_text {
    std::string_view text;
    int width;
};

// The text with each control character (C0, DEL, C1) and each byte that starts no character
// replaced by mark, one mark for each: the text itself when nothing needs replacing, else its
// copy in kept.
shown_text showable_text(std::string_view gbk_bytes, char mark, std::string& kept);

#if defined(_WIN32)
// Puts the UTF-16 form of GBK bytes at out, which has room for one unit per byte, with U+FFFD
// for every byte that starts no character; returns the end of what it put.
wchar_t* put_as_utf16(std::string_view gbk_bytes, wchar_t* out);

// Appends the GBK form of typed UTF-16 text to out, with unstorable_mark for each character that
// GBK lacks.
void append_typed_utf16(std::string& out, const wchar_t* typed, std::size_t units, char unstorable_mark);
#else
// Converts typed UTF-8 to GBK, appending to out, with unstorable_mark for each character that
// GBK lacks and for each byte that starts no UTF-8 character. Unless at_end, an unfinished
// character at the end is left for the next call. Returns the count of bytes of typed taken.
std::size_t append_typed_utf8(std::string& out, std::string_view typed, bool at_end, char unstorable_mark);
#endif

// ----- Conversions remembered character by character --------------------------------------
// For the import of a large register, where one converter call per field would cost more than
// all the rest: each character is converted by utf8_to_gbk the first time a run meets it, and
// looked up after that, so the results are its own.

// Appends the GBK form of UTF-8 text to out, as utf8_to_gbk converts it. Returns false, the part
// appended so far left in out, when the text is not valid UTF-8 or holds a character GBK lacks.
bool append_utf8_as_gbk_remembered(std::string& out, std::string_view utf8);
