// Records' memory: chunks of records, each chunk one allocation, each list's freed together.
#include "records/node.h"

#include <new>

// A chunk's records follow its header in the same allocation.
struct record_chunk {
    record_chunk* previous;
    std::size_t capacity;
    std::size_t used;
};
static_assert(sizeof(record_chunk) % alignof(node) == 0, "records follow the header aligned");

namespace {

// Chunks grow from a few records to this many (some 7 MB), so a small register takes little
// memory and a large one few allocations.
constexpr std::size_t smallest_chunk = 64;
constexpr std::size_t largest_chunk = 65536;

node* records_of(record_chunk* chunk)
{
    return reinterpret_cast<node*>(chunk + 1);
}

// Starts a new chunk of the list's, twice the size of the one before. Returns false when memory
// ran out.
bool add_chunk(record_list* list)
{
    record_chunk*& newest = list->chunks;
    std::size_t capacity = newest == nullptr ? smallest_chunk : newest->capacity * 2;
    if (capacity > largest_chunk)
        capacity = largest_chunk;
    void* memory = ::operator new(sizeof(record_chunk) + capacity * sizeof(node), std::nothrow);
    if (memory == nullptr)
        return false;
    newest = new (memory) record_chunk{newest, capacity, 0};
    return true;
}

}  // namespace

node* new_record(record_list* list)
{
    record_chunk*& newest = list->chunks;
    if ((newest == nullptr || newest->used == newest->capacity) && !add_chunk(list))
        return nullptr;
    return new (records_of(newest) + newest->used++) node();
}

void release_records(record_list* list)
{
    for (record_chunk* chunk = list->chunks; chunk != nullptr;) {
        record_chunk* previous = chunk->previous;
        ::operator delete(chunk);
        chunk = previous;
    }
    list->chunks = nullptr;
    list->runs.clear();
    list->count = 0;
}
