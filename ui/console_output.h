// GBK text written to the console as the console takes it: as it is, or in UTF-8 where the
// console converts, converted here once.
#pragma once

#include <string_view>

// Writes the GBK text to standard output, converted when the console converts.
void write_console_text(std::string_view gbk_bytes);
