// The names the registers' journals take in the user's state folder.
#pragma once

#include <string>

// The name that stands for the register at path among the files in the user's state folder:
// the path with "%" and every character a file name cannot hold (a folder separator, on Windows
// also the drive's colon) written as "%" and its two hex digits, so that no two registers share
// one.
std::string state_folder_name(const std::string& path);
