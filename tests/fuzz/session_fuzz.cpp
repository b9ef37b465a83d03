// Drives whole sessions of the program from arbitrary bytes: a data file to load and the input
// typed at the console, on either kind of console.
//
// Layout of one input: byte 0 chooses the console (bit 0: UTF-8) and whether there is a data
// file (bit 1: none); bytes 1 and 2 give the length of the data file's bytes that follow; the
// rest is what is typed.
#include "app/menu.h"
#include "system/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Runs every session in a scratch folder of its own, with the output thrown away.
void prepare_once()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string folder = base + "/labequip-fuzz-XXXXXX";
    if (mkdtemp(&folder[0]) == nullptr || chdir(folder.c_str()) != 0)
        std::abort();
    int null_output = open("/dev/null", O_WRONLY);
    dup2(null_output, STDOUT_FILENO);
    close(null_output);
}

void put_data_file(const uint8_t* bytes, size_t size, bool present)
{
    unlink(data_file_name);
    if (!present)
        return;
    FILE* file = std::fopen(data_file_name, "wb");
    if (file == nullptr)
        std::abort();
    std::fwrite(bytes, 1, size, file);
    std::fclose(file);
}

void put_console_input(const uint8_t* bytes, size_t size)
{
    int input = memfd_create("typed", 0);
    if (input < 0 || write(input, bytes, size) != static_cast<ssize_t>(size))
        std::abort();
    lseek(input, 0, SEEK_SET);
    dup2(input, STDIN_FILENO);
    close(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    prepare_once();
    bool utf8 = data[0] & 1;
    bool data_file_present = !(data[0] & 2);
    size_t file_size = (static_cast<size_t>(data[1]) << 8 | data[2]) % (size - 2);
    const uint8_t* file_bytes = data + 3;
    const uint8_t* typed = file_bytes + file_size;
    size_t typed_size = size - 3 - file_size;

    put_data_file(file_bytes, file_size, data_file_present);
    put_console_input(typed, typed_size);
    setenv("LC_ALL", utf8 ? "C.UTF-8" : "C", 1);
    run_program(data_file_name);
    return 0;
}
