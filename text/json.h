// JSON as the export writes it: an array of flat objects of strings, one object per line.
#pragma once

#include <string>
#include <string_view>

// Appends utf8 to out as a JSON string: quoted, with quote and backslash escaped and every
// control character written as \u00XX.
void append_json_string(std::string& out, std::string_view utf8);

// The array and its objects. first says whether this is the first object of the array, or the
// first member of the object.
void begin_json_array(std::string& out);
void begin_json_object(std::string& out, bool first);
void append_json_member(std::string& out, bool first, std::string_view key, std::string_view utf8_value);
void end_json_object(std::string& out);
void end_json_array(std::string& out);
