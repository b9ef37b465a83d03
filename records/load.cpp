// Reading the register at start.
#include "records/data_file.h"

#include "system/platform.h"

#include <cstring>
#include <functional>

namespace {

// Records are read this many at a time: enough that a large register costs few system calls,
// few enough that the buffer stays in the processor's cache while its records are copied out.
constexpr std::size_t records_per_read = 512;

// Appends a record for each whole block of bytes behind last. Returns the new last node, or null
// when memory ran out (the records made so far stay in the chain).
node* append_blocks(node* last, const char* bytes, std::size_t blocks)
{
    for (std::size_t i = 0; i < blocks; ++i) {
        node* record = new_record();
        if (record == nullptr)
            return nullptr;
        std::memcpy(record, bytes + i * record_size, record_size);
        last = append(last, record);
    }
    return last;
}

// Reads the open data file a buffer at a time and hands each buffer's whole blocks to take, until
// the end of the file or until take returns false. Returns false with the reason on a read error.
bool read_blocks(file_reader& file, const std::function<bool(const char*, std::size_t)>& take, std::string& reason)
{
    // Kept for the whole run, like the one save gathers records in: no allocation to fail.
    static char buffer[records_per_read * record_size];
    for (;;) {
        long got = read_file(file, buffer, sizeof buffer, reason);
        if (got < 0)
            return false;
        if (!take(buffer, static_cast<std::size_t>(got) / record_size))
            return true;
        if (static_cast<std::size_t>(got) < sizeof buffer)
            return true;
    }
}

// Reads every whole block of an open data file into the chain behind start.
load_result read_records(file_reader& file, node& start, std::string& reason)
{
    // Found through the list, so that the chain's last node stays known once it is the
    // register's: the first Add then starts there.
    node* last = last_node(&start);
    bool read = read_blocks(file, [&](const char* bytes, std::size_t blocks) {
        last = append_blocks(last, bytes, blocks);
        return last != nullptr;
    }, reason);
    if (!read)
        return load_result::unreadable;
    return last == nullptr ? load_result::out_of_memory : load_result::loaded;
}

} // namespace

load_result load(const std::string& path, node*& first, std::string& reason)
{
    first = nullptr;
    file_reader file{};
    switch (open_for_reading(path, file, reason)) {
    case open_result::missing:
        return load_result::missing;
    case open_result::failed:
        return load_result::unreadable;
    case open_result::opened:
        break;
    }
    node start{};
    load_result result = read_records(file, start, reason);
    close_reader(file);
    if (result != load_result::loaded) {
        release_records(&start);
        return result;
    }
    first = start.next;
    note_register_stored();
    return load_result::loaded;
}

bool read_each_record(const std::string& path, const std::function<bool(const node&)>& take, std::string& reason)
{
    file_reader file{};
    if (open_for_reading(path, file, reason) != open_result::opened)
        return false;
    node record{};
    bool read = read_blocks(file, [&](const char* bytes, std::size_t blocks) {
        for (std::size_t i = 0; i < blocks; ++i) {
            std::memcpy(&record, bytes + i * record_size, record_size);
            if (!take(record))
                return false;
        }
        return true;
    }, reason);
    close_reader(file);
    return read;
}
