// The list behind the head node: every lookup and count is a walk in list order.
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

node* append(node* last, node* record)
{
    record->next = nullptr;
    last->next = record;
    note_register_changed();
    return record;
}

node* last_node(node* head)
{
    node* last = head;
    while (last->next != nullptr)
        last = last->next;
    return last;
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
