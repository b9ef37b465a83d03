// A test driver for the exchange formats, so that other programs can check what they write and
// read: it exports a register file, or imports a CSV file into a new register file.
//
//   exchange_tool export REGISTER csv|json utf-8|gbk OUTPUT
//   exchange_tool import CSV detect|utf-8|gbk REGISTER
//
// Faults go to standard error, one a line; the exit status is then 1 (an export's output is
// still written whole). A wrong command line exits 2.
#include "exchange/export.h"
#include "support/exported.h"
#include "exchange/import.h"
#include "exchange/messages.h"
#include "support/records.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

bool read_file(const char* path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    bytes.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    return static_cast<bool>(in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())));
}

bool write_file(const char* path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out.flush());
}

int usage()
{
    std::fputs("usage: exchange_tool export REGISTER csv|json utf-8|gbk OUTPUT\n"
               "       exchange_tool import CSV detect|utf-8|gbk REGISTER\n",
               stderr);
    return 2;
}

int export_file(char** arguments)
{
    std::string blocks;
    if (!read_file(arguments[0], blocks))
        return 1;
    export_options options;
    options.format = std::strcmp(arguments[1], "json") == 0 ? export_format::json : export_format::csv;
    options.encoding = std::strcmp(arguments[2], "gbk") == 0 ? text_encoding::gbk : text_encoding::utf8;
    test_register devices(blocks);
    std::string out;
    std::vector<export_fault> faults = export_register(&devices.head, options, out);
    for (const export_fault& fault : faults)
        std::fprintf(stderr, "%s\n", describe_export_fault(fault).c_str());
    if (!write_file(arguments[3], out))
        return 1;
    return faults.empty() ? 0 : 1;
}

int import_file(char** arguments)
{
    std::string csv;
    if (!read_file(arguments[0], csv))
        return 1;
    import_options options;
    options.replace = true;
    if (std::strcmp(arguments[1], "utf-8") == 0)
        options.encoding = import_encoding::utf8;
    else if (std::strcmp(arguments[1], "gbk") == 0)
        options.encoding = import_encoding::gbk;
    record_list none{};
    import_result result = import_csv(csv, &none, options);
    for (const import_fault& fault : result.faults)
        std::fprintf(stderr, "%s\n", describe_import_fault(fault, result.read_as).c_str());
    if (result.status != import_status::ok)
        return 1;
    bool written = write_file(arguments[2], blocks_of(result.records));
    release_records(&result.records);
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "export") == 0)
        return export_file(argv + 2);
    if (argc == 5 && std::strcmp(argv[1], "import") == 0)
        return import_file(argv + 2);
    return usage();
}
