// Records' memory: chunks of records, each chunk one allocation, freed all together.
#include "records/node.h"

#include <new>

namespace {

// A chunk's records follow its header in the same allocation.
struct chunk_header {
    chunk_header* previous;
    std::size_t capacity;
    std::size_t used;
};
static_assert(sizeof(chunk_header) % alignof(node) == 0, "records follow the header aligned");

// Chunks grow from a few records to this many (some 7 MB), so a small register takes little
// memory and a large one few allocations.
constexpr std::size_t smallest_chunk = 64;
constexpr std::size_t largest_chunk = 65536;

chunk_header* newest = nullptr;

node* records_of(chunk_header* chunk)
{
    return reinterpret_cast<node*>(chunk + 1);
}

// Starts a new chunk, twice the size of the one before. Returns false when memory ran out.
bool add_chunk()
{
    std::size_t capacity = newest == nullptr ? smallest_chunk : newest->capacity * 2;
    if (capacity > largest_chunk)
        capacity = largest_chunk;
    void* memory = ::operator new(sizeof(chunk_header) + capacity * sizeof(node), std::nothrow);
    if (memory == nullptr)
        return false;
    newest = new (memory) chunk_header{newest, capacity, 0};
    return true;
}

}  // namespace

node* new_record()
{
    if ((newest == nullptr || newest->used == newest->capacity) && !add_chunk())
        return nullptr;
    return new (records_of(newest) + newest->used++) node();
}

void release_records(record_list* list)
{
    while (newest != nullptr) {
        chunk_header* previous = newest->previous;
        ::operator delete(newest);
        newest = previous;
    }
    list->runs.clear();
    list->count = 0;
}
