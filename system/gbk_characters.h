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

// What the platform's converter makes of one candidate GBK code.
struct code_description {
    bool whole;  // it is one whole character, of this code point and display width
    char32_t code_point;
    int width;
};

// Describes count candidate codes of length bytes each (1 or 2), back to back at codes, into out,
// and keeps the converted form of each in the platform's own table.
using describe_codes = void (*)(const char* codes, std::size_t length, std::size_t count, code_description* out);

// Asks describe about every single byte, and about every two-byte code of GBK's form (a first
// byte 0x81 to 0xFE that is no character on its own, a second 0x40 to 0xFE but 0x7F), and notes
// the answers; no other pair of bytes is a character. Each platform calls it once, when it fills
// its tables.
void fill_character_facts(describe_codes describe);

// The facts of the character at the start of bytes (not empty).
const character_facts& facts_at(std::string_view bytes);

// Whether a character of the Basic Multilingual Plane, where all of GBK's lie, is East Asian
// wide or fullwidth: two columns where a console has no width rule of its own to ask.
bool is_east_asian_wide(char32_t code_point);
