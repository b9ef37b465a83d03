// Writing the export's JSON.
#include "text/json.h"

// Appends the JSON to a string the caller owns and keeps no state, so the caller must open and
// close the array and objects in order and say which object or member comes first, which decides
// the commas.
void append_json_string(std::string& out, std::string_view utf8)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : utf8) {
        unsigned byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

void begin_json_array(std::string& out)
{
    out += '[';
}

void begin_json_object(std::string& out, bool first)
{
    out += first ? "\n{" : ",\n{";
}

void append_json_member(std::string& out, bool first, std::string_view key, std::string_view utf8_value)
{
    if (!first)
        out += ',';
    append_json_string(out, key);
    out += ':';
    append_json_string(out, utf8_value);
}

void end_json_object(std::string& out)
{
    out += '}';
}

void end_json_array(std::string& out)
{
    // With no objects the array reads "[", a line break, "]".
    out += "\n]\n";
}
