// What every GBK character is, as the platform's converter says, in tables filled once per run
// (through describe_gbk_codes of system/encoding.h: iconv on POSIX, the code page API on
// Windows), and what the rest of the program asks of them: character lengths, whether text is
// GBK, display widths, text made fit to show, and the UTF-8 form a converting console is shown,
// so that a listing of a million rows asks the converter nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One GBK character as a converting console shows it.
struct character_facts {
    unsigned char length;  // its GBK bytes, 1 or 2; 0 where the bytes start no character
    unsigned char width;   // its display columns; 1 for bytes that start none (shown as U+FFFD)
    bool control;          // a control character (C0, DEL or C1): never shown as it is
};

// Whether lead and trail have the form of a two-byte GBK code: a first byte 0x81 to 0xFE, a
// second 0x40 to 0xFE but 0x7F. GBK assigns a character to most such pairs, and no other pair
// is one.
bool has_gbk_pair_form(unsigned char lead, unsigned char trail);

// Fills the tables from the platform's converter, once per run (a later call does nothing): at
// start where the console converts, else when first needed. It asks about every single byte,
// and about every pair of GBK's form whose first byte is no character on its own.
void fill_conversion_tables();

// The facts of the character at the start of bytes (not empty).
const character_facts& facts_at(std::string_view bytes);

// Whether a character of the Basic Multilingual Plane, where all of GBK's lie, is East Asian
// wide or fullwidth: two columns where a console has no width rule of its own to ask.
bool is_east_asian_wide(char32_t code_point);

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
// whether none did.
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
