// Registers for tests of code that takes the head node: made from data-file blocks, read back
// as blocks, freed with the object.
#pragma once

#include "records/node.h"

#include <cstring>
#include <string>

// The 105-byte blocks of a chain of records, from first on.
inline std::string blocks_of(const node* first)
{
    std::string bytes;
    for (const node* record = first; record != nullptr; record = record->next)
        bytes.append(reinterpret_cast<const char*>(record), record_size);
    return bytes;
}

// A register of records made by new_record. Its end frees every such record, so one test holds
// one at a time.
struct test_register {
    node head{};
    // One record per whole 105-byte block of blocks, in order.
    explicit test_register(const std::string& blocks = "")
    {
        node* last = &head;
        for (std::size_t at = 0; at + record_size <= blocks.size(); at += record_size) {
            node* record = new_record();
            std::memcpy(record, blocks.data() + at, record_size);
            last = append(last, record);
        }
    }
    ~test_register() { release_records(&head); }
    test_register(const test_register&) = delete;
    test_register& operator=(const test_register&) = delete;
    std::string blocks() const { return blocks_of(head.next); }
};
