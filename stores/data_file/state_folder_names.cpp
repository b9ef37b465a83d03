// The names the registers' journals take in the user's state folder, for every platform.
#include "stores/data_file/state_folder_names.h"

#include "system/platform.h"

#include <cstdio>
#include <cstring>

std::string state_folder_name(const std::string& path)
{
    std::string name;
    for (char c : path) {
        if (c == '%' || (c != '\0' && std::strchr(characters_no_file_name_holds, c) != nullptr)) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            name += escaped;
        } else {
            name += c;
        }
    }
    return name;
}
