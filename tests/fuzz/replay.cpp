// Runs the fuzz target over files kept from earlier fuzzing, so every input that ever found a
// fault is tried again by every test run.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        DIR* folder = opendir(argv[i]);
        if (folder == nullptr) {
            std::printf("cannot open %s\n", argv[i]);
            return 1;
        }
        std::vector<std::string> names;
        while (dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.')
                names.push_back(std::string(argv[i]) + "/" + entry->d_name);
        closedir(folder);
        for (const std::string& name : names) {
            std::ifstream in(name, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    std::fprintf(stderr, "replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
