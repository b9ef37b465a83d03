// Reading the register at start.
#include "stores/data_file/data_file.h"

#include <cstring>

namespace {

// Reads every whole record of the open data file into records of the list's own.
register_open read_records(journaled_file& file, record_list& list, std::string& reason)
{
    bool out_of_memory = false;
    bool read = read_each_journaled(
        file,
        [&](const char* bytes) {
            node* record = new_record(&list);
            out_of_memory = record == nullptr;
            if (out_of_memory)
                return false;
            std::memcpy(record, bytes, record_size);
            append(&list, record);
            return true;
        },
        reason);
    if (!read)
        return register_open::unreadable;
    return out_of_memory ? register_open::out_of_memory : register_open::opened;
}

}  // namespace

register_open load(journaled_file& file, record_list& list, std::string& reason)
{
    const char* first = nullptr;
    std::uint64_t count = 0;
    std::string unmapped;
    if (map_records(file, first, count, unmapped)) {
        append_mapped(&list, first, static_cast<std::size_t>(count), record_size);
        return register_open::opened;
    }
    register_open result = read_records(file, list, reason);
    if (result != register_open::opened)
        release_records(&list);
    return result;
}

bool read_each_record(journaled_file& file, const std::function<bool(const node&)>& take, std::string& reason)
{
    // Each record is handed over where it lies in the file's map: read into pieces first, the
    // kernel's copying of the file was 17 % of an export's samples (bench/README.md).
    const char* first = nullptr;
    std::uint64_t count = 0;
    std::string unmapped;
    if (map_records(file, first, count, unmapped)) {
        for (std::uint64_t i = 0; i < count; ++i)
            if (!take(*reinterpret_cast<const node*>(first + i * record_size)))
                break;
        return true;
    }
    node record{};
    return read_each_journaled(
        file, [&](const char* bytes) { return take(record_from(bytes, record)); }, reason);
}
