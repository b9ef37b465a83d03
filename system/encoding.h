// The platform's converter between GBK, the encoding of the register and of the dialogue, and
// the encodings that terminals and source files speak: iconv on POSIX, the code page API on
// Windows. What is portable about text, the tables of every GBK character among it, is in text/,
// which fills those tables from describe_gbk_codes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Opens the converters once, so that none is missing when it is first needed. Returns false with
// the reason when the platform has none: the program can then say no word of its own.
bool open_encodings(std::string& reason);

// Sets out to the GBK form of UTF-8 text. Returns false when the text is not valid UTF-8 or
// holds a character that GBK lacks.
bool utf8_to_gbk(std::string_view utf8, std::string& out);

// What the platform's converter makes of one candidate GBK code.
struct code_description {
    bool whole;  // it is one whole character of the Basic Multilingual Plane, of this code point
    char32_t code_point;
    bool width_known;  // the platform has a width rule (wcwidth under a UTF-8 locale), and:
    int width;         // the columns it gives the character, negative for none
};

// Describes count candidate codes of length bytes each (1 or 2), back to back at codes, into out.
void describe_gbk_codes(const char* codes, std::size_t length, std::size_t count, code_description* out);

#if defined(_WIN32)
// Appends the GBK form of typed UTF-16 text to out, with unstorable_mark for each character that
// GBK lacks.
void append_typed_utf16(std::string& out, const wchar_t* typed, std::size_t units, char unstorable_mark);
#else
// Converts typed UTF-8 to GBK, appending to out, with unstorable_mark for each character that
// GBK lacks and for each byte that starts no UTF-8 character. Unless at_end, an unfinished
// character at the end is left for the next call. Returns the count of bytes of typed taken.
std::size_t append_typed_utf8(std::string& out, std::string_view typed, bool at_end, char unstorable_mark);
#endif
