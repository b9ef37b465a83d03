// UTF-8 converted to GBK character by character, remembered: for the import of a large
// register, where one converter call per field would cost more than all the rest. Each character
// is converted by utf8_to_gbk the first time a run meets it, and looked up after that, so the
// results are the converter's own.
#pragma once

#include <string>
#include <string_view>

// Appends the GBK form of UTF-8 text to out, as utf8_to_gbk converts it. Returns false, the part
// appended so far left in out, when the text is not valid UTF-8 or holds a character GBK lacks.
bool append_utf8_as_gbk_remembered(std::string& out, std::string_view utf8);
