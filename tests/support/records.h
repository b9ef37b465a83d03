// Registers for tests of code that takes the list: made from data-file blocks, read back
// as blocks, freed with the object.
#pragma once

#include "records/node.h"

#include <cstring>
#include <string>

// The 105-byte blocks of a list's records, in list order.
inline std::string blocks_of(const record_list& list)
{
    std::string bytes;
    walk(&list, [&](const node& record) { bytes.append(reinterpret_cast<const char*>(&record), record_size); });
    return bytes;
}

// A register of records made by new_record. Its end frees every such record, so one test holds
// one at a time.
struct test_register {
    record_list head{};
    // One record per whole 105-byte block of blocks, in order.
    explicit test_register(const std::string& blocks = "")
    {
        for (std::size_t at = 0; at + record_size <= blocks.size(); at += record_size) {
            node* record = new_record(&head);
            std::memcpy(record, blocks.data() + at, record_size);
            append(&head, record);
        }
    }
    ~test_register() { release_records(&head); }
    test_register(const test_register&) = delete;
    test_register& operator=(const test_register&) = delete;
    std::string blocks() const { return blocks_of(head); }
};
