// The dialogue's texts: written as UTF-8 in the source, shown as GBK.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The GBK bytes of one of the program's own texts (UTF-8 in the source). Each text is converted
// once and kept for the run, keyed by its content.
std::string_view gbk(const char* text);

// The program text with each %s or %d replaced, in order, by the next of values (GBK bytes, or
// the decimal digits of a count). Returns GBK bytes.
std::string format_text(const char* text, std::initializer_list<std::string_view> values);
