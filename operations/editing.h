// What Modify, Cost_handleway and Query share: choosing a record by its number, and retyping
// some of its fields in passes.
#pragma once

#include "records/node.h"

#include <cstddef>

// Capacity of the work buffer a search key is read into, terminator included.
constexpr std::size_t key_capacity = 20;

// Writes prompt, reads a device number and returns the first record carrying it. When none
// does, writes the not-found notice and returns null; at the end of input returns null too.
node* ask_record(node* head, const char* prompt);

// One field a pass retypes, and its prompt: %s in it shows the field's current value.
struct field_prompt {
    const char* text;
    field retyped;
};

// Asks question before each pass and returns when the answer is 0 (or input ends). Any other
// integer starts a pass: each field of prompts retyped in order, then done is written as a line.
void edit_in_passes(node& record, const char* question, const field_prompt* prompts,
                    std::size_t prompt_count, const char* done);
