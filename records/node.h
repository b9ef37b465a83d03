// The device record and the list the records form behind the head node.
#pragma once

#include "text/byte_search.h"

#include <cstddef>
#include <cstdint>
#include <cstdint>
#include <cstring>
#include <string_view>

// One device. The ten text fields are contiguous byte arrays, 105 bytes in all, and they are
// exactly what the data file stores per record; the link is never stored.
// Each capacity counts the terminator: num holds at most 9 bytes of text.
struct node {
    char num[10];  // the device number, the key of every lookup
    char kind[15];
    char name[15];
    char price[10];
    char buy_time[10];
    char scrapped[10];
    char scrap_date[15];
    char damaged[5];
    char cost[10];
    char handleway[5];  // how the damage was handled
    // The version of the device's row when the register is a database's (0 for a data file's):
    // what a change of it is checked against. It lies where the link's alignment leaves room, so
    // a million records cost nothing more for it.
    std::int32_t version;
    node* next;
};

// The size of one record's block in the data file: the ten fields, no gap, no link.
constexpr std::size_t record_size = offsetof(node, handleway) + sizeof(node::handleway);
static_assert(record_size == 105, "the ten fields of a record must be 105 contiguous bytes");
static_assert(offsetof(node, next) == 112, "the version takes no room of its own");

// The ten fields, in record order.
enum class field { num, kind, name, price, buy_time, scrapped, scrap_date, damaged, cost, handleway };
constexpr int field_count = 10;

// Where each field lies in a record, and its capacity, terminator included.
struct field_place {
    std::size_t offset;
    std::size_t capacity;
};

constexpr field_place field_places[field_count] = {
    {offsetof(node, num), sizeof node::num},
    {offsetof(node, kind), sizeof node::kind},
    {offsetof(node, name), sizeof node::name},
    {offsetof(node, price), sizeof node::price},
    {offsetof(node, buy_time), sizeof node::buy_time},
    {offsetof(node, scrapped), sizeof node::scrapped},
    {offsetof(node, scrap_date), sizeof node::scrap_date},
    {offsetof(node, damaged), sizeof node::damaged},
    {offsetof(node, cost), sizeof node::cost},
    {offsetof(node, handleway), sizeof node::handleway},
};

constexpr field_place place_of(field f)
{
    return field_places[static_cast<int>(f)];
}

// A field's bytes inside a record, terminator included.
struct field_slot {
    char* bytes;
    std::size_t capacity;
};

inline field_slot slot(node& record, field f)
{
    return {reinterpret_cast<char*>(&record) + place_of(f).offset, place_of(f).capacity};
}

// The field's text: its bytes up to the first zero byte, or the whole slot when a record read
// from a foreign file has none. The zero byte is sought eight bytes at a time, which reads up
// to seven bytes past the slot: every record has them, its link follows the last field. The
// table asks it of every field too wide for its column: a listing of a million devices spent
// 60 ms of CPU there when it asked byte by byte, and spends 45 ms so (samples of fit_record).
inline std::string_view field_text(const node& record, field f)
{
    field_slot s = slot(const_cast<node&>(record), f);
    for (std::size_t at = 0; at < s.capacity; at += sizeof(byte_word)) {
        byte_word zeros = marks_equal(load_word(s.bytes + at), 0);
        if (zeros != 0) {
            std::size_t length = at + first_marked(zeros);
            return {s.bytes, length < s.capacity ? length : s.capacity};
        }
    }
    return {s.bytes, s.capacity};
}
static_assert(sizeof(node) >= record_size + sizeof(byte_word) - 1, "a slot can be read a word past its end");

// Sets the field to text (at most its capacity minus one bytes) and its terminator. The bytes
// after the terminator keep what they held.
void set_field(node& record, field f, std::string_view text);

// Sets a field of a new record, every byte of it still zero, to text (at most its capacity
// minus one bytes): the bytes are copied, no more. A byte loop: an import sets ten million fields of a few bytes each, and with
// set_field's comparison and a call to memcpy for each, a million devices took 40 ms more of
// user CPU (medians of sixteen runs).
inline void set_new_field(node& fresh, field f, std::string_view text)
{
    char* bytes = slot(fresh, f).bytes;
    for (char c : text)
        *bytes++ = c;
}

// ----- The list -------------------------------------------------------------------------------
// The head node's own fields are never used; its next is the first record, or null.

// Calls visit(record) for every record, in list order.
template <typename Visit>
void walk(const node* head, Visit visit)
{
    for (node* record = head->next; record != nullptr; record = record->next)
        visit(*record);
}

bool is_empty(const node* head);

// The first record in list order whose num equals key byte for byte, or null.
node* find_by_number(const node* head, std::string_view key);

// Links record behind last and ends the list there. Returns record, the new last node.
node* append(node* last, node* record);

// The number of records in the list: counted from the known last node, as last_node finds it.
std::uint64_t record_count(node* head);

// Where record stands in the list: 1 for the first record.
std::uint64_t position_of(const node* head, const node* record);

// The last node of the list: the head itself when the list is empty. The last node found or
// appended is kept known, so asking again about the same list, after any appends, takes no walk
// (Add enters in constant time on a register of a million); a list that grew by other links is
// walked on from there, another list from its head.
node* last_node(node* head);

// Forgets the known last node, before its records are freed (release_records does so).
void forget_last_node();

// The number of records whose field f equals key byte for byte.
long count_matches(const node* head, field f, std::string_view key);

// ----- Records' memory ------------------------------------------------------------------------
// Records are made in chunks, many at a time, rather than one allocation each: a register of a
// million devices is then a few dozen allocations. No record is ever freed on its own.

// A new record, every byte zero, its link none; null when memory ran out.
node* new_record();

// Frees every record made by new_record (the records behind head, and any never linked) and
// leaves the list empty.
void release_records(node* head);
