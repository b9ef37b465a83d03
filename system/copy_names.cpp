// The names of the copies a save keeps in the user's state folder, for every platform.
#include "system/platform.h"

#include <cstdio>
#include <cstring>

namespace {

// "%" and what no file name can hold: the folder separators and, on Windows, the drive's colon.
#ifdef _WIN32
const char* const escaped_characters = "%/\\:";
#else
const char* const escaped_characters = "%/";
#endif

} // namespace

std::string state_copy_name(const std::string& path)
{
    std::string name;
    for (char c : path) {
        if (c != '\0' && std::strchr(escaped_characters, c) != nullptr) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            name += escaped;
        } else {
            name += c;
        }
    }
    return name;
}
