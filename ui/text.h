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

// A text composed at run time as UTF-8 (a message, a reason, a name), with each character that
// GBK lacks written as \u{XXXX} and each byte that is no UTF-8 as \xNN, so that no part of it is
// lost on its way: in GBK, or in UTF-8 (its characters as they came) when in_utf8.
std::string escaped_text(std::string_view utf8, bool in_utf8);

// Its GBK form, for the dialogue's notices and a console that does not convert.
std::string message_in_gbk(std::string_view utf8);
