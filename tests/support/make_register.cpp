// Writes a data file for the scripted tests: each line of standard input is one device, its
// fields as UTF-8 separated by tabs, in record order; the register goes to the file named by the
// only argument, each field zero-filled to its slot.
#include "support/session.h"

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_register FILE < devices\n";
        return 2;
    }
    std::string bytes;
    for (std::string line; std::getline(std::cin, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        bytes += block(fields);
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << bytes;
    return out ? 0 : 1;
}
