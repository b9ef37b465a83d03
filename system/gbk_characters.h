// Inside the system layer: what every GBK character is, as the platform's converter says, in
// tables filled once per run. Each platform's encoding file fills them (iconv on POSIX, the code
// page API on Windows) and keeps its own converted form of each character beside them.
#pragma once

#include <cstddef>
#include <string_view>

// One GBK character as a converting console shows it.
struct character_facts {
    unsigned char length;  // its GBK bytes, 1 or 2; 0 where the bytes start no character
    unsigned char width;   // its display columns; 1 for bytes that start none (shown as U+FFFD)
    bool control;          // a control character (C0, DEL or C1): never shown as it is
};

// What the platform's converter makes of one candidate GBK code (one or two bytes): false when
// it is no single whole character; else its code point and display width.
using describe_code = bool (*)(std::string_view code, char32_t& code_point, int& width);

// Asks describe about every single byte and every two-byte code whose first byte is no character
// on its own, and notes the answers. Each platform calls it once, when it opens its encodings;
// describe keeps the converted form of each code in the platform's own table as it goes.
void fill_character_facts(describe_code describe);

// The facts of the character at the start of bytes (not empty).
const character_facts& facts_at(std::string_view bytes);

// Whether a character of the Basic Multilingual Plane, where all of GBK's lie, is East Asian
// wide or fullwidth: two columns where a console has no width rule of its own to ask.
bool is_east_asian_wide(char32_t code_point);
