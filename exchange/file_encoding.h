// Which encoding a file given to import is in, when it does not say.
#pragma once

#include "exchange/import.h"

#include <cstddef>
#include <string_view>

struct encoding_choice {
    file_encoding encoding;
    std::size_t mark_size;  // the byte order mark's bytes at the file's start, or 0
    bool guessed;           // chosen by the text alone: no mark, and none forced
    bool doubtful;          // valid UTF-8 and valid GBK alike, and neither reading clearly better
};

// Chooses the encoding of the file's bytes as import_csv says: forced, else by a byte order mark,
// else by the text.
encoding_choice choose_file_encoding(std::string_view bytes, import_encoding forced);
