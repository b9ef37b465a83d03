// The list behind the head node: every lookup and count is a walk in list order; its last
// node is kept known.
#include "records/node.h"

bool is_empty(const node* head)
{
    return head->next == nullptr;
}

node* find_by_number(const node* head, std::string_view key)
{
    for (node* record = head->next; record != nullptr; record = record->next)
        if (field_text(*record, field::num) == key)
            return record;
    return nullptr;
}

namespace {

// The tail of the list last asked after or appended to: its last node, its first record at the
// time (none while that list was empty) and how many records lead to it. Finding the last node
// of the same list again starts there instead of at the head: the list only grows at its end,
// and only release_records frees records, which forgets the tail.
node* known_first = nullptr;
node* known_last = nullptr;
std::uint64_t known_count = 0;

} // namespace

node* append(node* last, node* record)
{
    record->next = nullptr;
    last->next = record;
    if (last == known_last) {
        known_last = record;
        ++known_count;
        if (known_first == nullptr)
            known_first = record;
    }
    return record;
}

node* last_node(node* head)
{
    // Another list, or this one with another first record, is walked from its head.
    bool known = head->next != nullptr && head->next == known_first;
    node* last = known ? known_last : head;
    std::uint64_t count = known ? known_count : 0;
    for (; last->next != nullptr; last = last->next)
        ++count;
    known_first = head->next;
    known_last = last;
    known_count = count;
    return last;
}

std::uint64_t record_count(node* head)
{
    last_node(head);
    return known_count;
}

std::uint64_t position_of(const node* head, const node* record)
{
    std::uint64_t position = 1;
    for (const node* at = head->next; at != nullptr && at != record; at = at->next)
        ++position;
    return position;
}

void forget_last_node()
{
    known_first = known_last = nullptr;
    known_count = 0;
}

long count_matches(const node* head, field f, std::string_view key)
{
    long count = 0;
    walk(head, [&](const node& record) {
        if (field_text(record, f) == key)
            ++count;
    });
    return count;
}
