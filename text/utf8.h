// UTF-8, decoded and encoded by one set of rules: the form of a well-formed sequence, its code
// point, and the bytes of a code point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence at the start of text (1 to 4), or 0 when text
// starts with none (a stray byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t utf8_sequence_length(std::string_view text);

// Whether text is a run of well-formed UTF-8 sequences.
bool is_valid_utf8(std::string_view text);

// Text that should be UTF-8 (a user's name, a register's place) made valid UTF-8: each byte that
// starts no well-formed sequence replaced by U+FFFD.
std::string valid_utf8_text(std::string_view text);

// The code point of one well-formed UTF-8 sequence (as utf8_sequence_length measures it).
char32_t code_point_of(std::string_view sequence);

// The most bytes put_utf8 puts for one code point.
constexpr std::size_t most_utf8_bytes = 4;

// Puts the UTF-8 bytes of code (below 0x110000) at out and returns the end of what it put. A
// surrogate's code is put as UTF-8 would put it, which is no UTF-8.
char* put_utf8(char32_t code, char* out);

// Appends the UTF-8 bytes of code to out, as put_utf8 puts them.
void append_utf8(std::string& out, char32_t code);

// Whether the code point is a control character, counting C1: C0, DEL or C1.
bool is_c0_c1_or_delete(char32_t code_point);
