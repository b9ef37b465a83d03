// The two encodings the program meets: GBK, in which the console dialogue and the data file are
// defined, and UTF-8, in which the program's own texts are written in the source and which most
// terminals speak today.
#pragma once

#include <string>
#include <string_view>

// Opens the converters, so that no later conversion needs memory it may not get.
void open_encodings();

// The GBK bytes of one of the program's own texts (a literal, written as UTF-8 in the source).
// Converted once; later calls with the same literal return the same bytes.
std::string_view gbk(const char* text);

// Converts typed UTF-8 text to GBK. Returns false, leaving out unspecified, when the text is not
// valid UTF-8 or holds a character that GBK lacks.
bool utf8_to_gbk(std::string_view utf8, std::string& out);

// Appends the UTF-8 form of GBK bytes to out. Every byte sequence that is not GBK (a damaged or
// foreign field) becomes U+FFFD, so nothing is dropped and the output never stops.
void append_as_utf8(std::string& out, std::string_view gbk_bytes);

// The number of terminal columns GBK text takes once shown as UTF-8 (by wcwidth; needs a UTF-8
// LC_CTYPE). Characters with no width of their own count as none.
int display_width(std::string_view gbk_bytes);

// Replaces each %s or %d of a program text, in order, with the next of values (GBK bytes, or the
// decimal digits of a count). Returns GBK bytes.
std::string fill(const char* text, std::initializer_list<std::string_view> values);
