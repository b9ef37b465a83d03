// Reading the register at start.
#include "records/data_file.h"

#include <cstring>

namespace {

// Reads every whole record of the open data file into the chain behind start.
register_open read_records(journaled_file& file, node& start, std::string& reason)
{
    // Found through the list, so that the chain's last node stays known once it is the
    // register's: the first Add then starts there.
    node* last = last_node(&start);
    bool out_of_memory = false;
    bool read = read_each_journaled(file, [&](const char* bytes) {
        node* record = new_record();
        out_of_memory = record == nullptr;
        if (out_of_memory)
            return false;
        std::memcpy(record, bytes, record_size);
        last = append(last, record);
        return true;
    }, reason);
    if (!read)
        return register_open::unreadable;
    return out_of_memory ? register_open::out_of_memory : register_open::opened;
}

} // namespace

register_open load(journaled_file& file, node*& first, std::string& reason)
{
    first = nullptr;
    node start{};
    register_open result = read_records(file, start, reason);
    if (result != register_open::opened) {
        release_records(&start);
        return result;
    }
    first = start.next;
    return register_open::opened;
}

bool read_each_record(journaled_file& file, const std::function<bool(const node&)>& take, std::string& reason)
{
    node record{};
    return read_each_journaled(file, [&](const char* bytes) {
        std::memcpy(&record, bytes, record_size);
        return take(record);
    }, reason);
}
