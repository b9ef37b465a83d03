// The device record and the list the register's records form.
#pragma once

#include "text/byte_search.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// One device. The ten text fields are contiguous byte arrays, 105 bytes in all, and they are
// exactly what the data file stores per record. A record holds no link and needs no alignment,
// so a record of the data file can be read where it lies, in the file's map.
// Each capacity counts the terminator: num holds at most 9 bytes of text.
//
// What a 105-byte record cannot hold: another field, or a wider one. The data file has no header
// and no version: its records lie back to back, 105 bytes each, and the journal keeps images of
// 105 bytes. Adding or widening a field therefore changes the data file's format, and every data
// file and journal written before would read as other records: such a change needs a format of
// its own and a way to carry the old files over. Within that, a field is one member here, one
// value of field and one row of record_fields (and the offsets' check below); exported and
// imported files' columns and the database's column and its check take it from the row, and the
// record table shows it once ui/table.h gives it a column (the table fills 80 columns) and the
// dialogue asks for it.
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
    // Never stored: room for field_text's last word, in a record of its own (on the stack, in a
    // chunk). A record in the map has the next record's bytes there, or the map's slack.
    char word_room[7];
};
static_assert(alignof(node) == 1, "a record lies anywhere in the data file's map");

// The ten fields, in record order.
enum class field { num, kind, name, price, buy_time, scrapped, scrap_date, damaged, cost, handleway };
constexpr int field_count = 10;

// Where a field lies in a record, and its capacity, terminator included.
struct field_place {
    std::size_t offset;
    std::size_t capacity;
};

// Everything the program knows of one field.
struct field_shape {
    field f;
    field_place place;
    // Its name: the database's column, JSON's key, and a column's heading an import also takes.
    // Renaming it changes the database's schema and the exported JSON.
    const char* name;
    // Its title (UTF-8), as the dialogue shows it: the record table's heading (over two lines
    // there), CSV's column heading, the history's 字段.
    const char* title;
};

// The record's one table of its fields, in record order.
constexpr field_shape record_fields[field_count] = {
    {field::num, {offsetof(node, num), sizeof node::num}, "num", "设备编号"},
    {field::kind, {offsetof(node, kind), sizeof node::kind}, "kind", "设备种类"},
    {field::name, {offsetof(node, name), sizeof node::name}, "name", "设备名称"},
    {field::price, {offsetof(node, price), sizeof node::price}, "price", "设备价格"},
    {field::buy_time, {offsetof(node, buy_time), sizeof node::buy_time}, "buy_time", "设备购入日期"},
    {field::scrapped, {offsetof(node, scrapped), sizeof node::scrapped}, "scrapped", "是否报废"},
    {field::scrap_date, {offsetof(node, scrap_date), sizeof node::scrap_date}, "scrap_date", "报废日期"},
    {field::damaged, {offsetof(node, damaged), sizeof node::damaged}, "damaged", "是否损坏"},
    {field::cost, {offsetof(node, cost), sizeof node::cost}, "cost", "破损耗费"},
    {field::handleway, {offsetof(node, handleway), sizeof node::handleway}, "handleway", "处理方式"},
};

// The size of one record's block in the data file: the ten fields, no gap, no link.
constexpr std::size_t record_size =
    record_fields[field_count - 1].place.offset + record_fields[field_count - 1].place.capacity;

// Whether each row of record_fields is its field's, in field order, and the rows' fields lie
// back to back from the record's first byte.
constexpr bool fields_lie_back_to_back()
{
    std::size_t next = 0;
    for (int i = 0; i < field_count; ++i) {
        const field_shape& shape = record_fields[i];
        if (static_cast<int>(shape.f) != i || shape.place.offset != next || shape.place.capacity == 0)
            return false;
        next += shape.place.capacity;
    }
    return next == record_size;
}
static_assert(fields_lie_back_to_back(), "a row of record_fields for each field, in record order, no gap");

// The data file's format: where each field lies in its 105-byte block.
static_assert(offsetof(node, num) == 0 && offsetof(node, kind) == 10 && offsetof(node, name) == 25 &&
                  offsetof(node, price) == 40 && offsetof(node, buy_time) == 50 && offsetof(node, scrapped) == 60 &&
                  offsetof(node, scrap_date) == 70 && offsetof(node, damaged) == 85 && offsetof(node, cost) == 90 &&
                  offsetof(node, handleway) == 100,
              "the fields lie where every data file and journal written holds them");
static_assert(record_size == 105, "the ten fields of a record must be 105 contiguous bytes");

constexpr const field_shape& shape_of(field f)
{
    return record_fields[static_cast<int>(f)];
}

constexpr field_place place_of(field f)
{
    return shape_of(f).place;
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
// to seven bytes past the slot: every record has them, word_room or the next record follows. The
// table asks it of every field too wide for its column, so it is not asked byte by byte.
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

// The record whose 105 bytes lie at bytes, copied into record: bytes in the data file's map or
// in a journal's image have no room past them for field_text's last word.
inline const node& record_from(const char* bytes, node& record)
{
    std::memcpy(&record, bytes, record_size);
    return record;
}

// Whether the two records hold the same ten texts (the bytes after a terminator aside): a row
// that replaces a record with the same texts leaves it as it is.
bool same_texts(const node& one, const node& other);

// How far past a record's last byte a read of it may go.
constexpr std::size_t record_read_slack = sizeof(node) - record_size;

// Sets the field to text (at most its capacity minus one bytes) and its terminator. The bytes
// after the terminator keep what they held.
void set_field(node& record, field f, std::string_view text);

// Sets a field of a new record, every byte of it still zero, to text (at most its capacity
// minus one bytes): the bytes are copied, no more. A byte loop: an import sets ten million
// fields of a few bytes each, and set_field's comparison and a call to memcpy for each cost more
// than the bytes themselves.
inline void set_new_field(node& fresh, field f, std::string_view text)
{
    char* bytes = slot(fresh, f).bytes;
    for (char c : text)
        *bytes++ = c;
}

// ----- The list -------------------------------------------------------------------------------
// The register's records in list order, kept as runs of records that lie back to back: over the
// data file's map (read only: a record there is copied before it is changed) and over chunks.
// A register read from the file is one run however large; each record changed in place of a
// mapped one splits its run in three.

// Records lying back to back, stride bytes apart, from first on.
struct record_run {
    node* first;
    std::size_t count;
    std::size_t stride;  // record_size over the map, sizeof(node) in a chunk
    bool mapped;         // over the map: read only
};

struct record_chunk;  // records' memory (records/pool.cpp)

struct record_list {
    std::vector<record_run> runs;
    std::uint64_t count = 0;         // the records of every run
    record_chunk* chunks = nullptr;  // the memory of the records made for this list
};

// The record at index of run.
inline node* record_at(const record_run& run, std::size_t index)
{
    return reinterpret_cast<node*>(reinterpret_cast<char*>(run.first) + index * run.stride);
}

// Calls visit(record) for every record, in list order.
template <typename Visit>
void walk(const record_list* list, Visit visit)
{
    for (const record_run& run : list->runs) {
        char* at = reinterpret_cast<char*>(run.first);
        for (std::size_t i = 0; i < run.count; ++i, at += run.stride)
            visit(*reinterpret_cast<node*>(at));
    }
}

bool is_empty(const record_list* list);

// The first record in list order whose num equals key byte for byte, or null.
node* find_by_number(const record_list* list, std::string_view key);

// Puts record (made by new_record for this list) at the end of the list. Returns record.
node* append(record_list* list, node* record);

// Puts the count records that lie back to back from first on, bytes stride apart, read only, at
// the end of the list (the records of the data file's map). They must outlive the list's use.
void append_mapped(record_list* list, const char* first, std::size_t count, std::size_t stride);

// The number of records in the list.
std::uint64_t record_count(const record_list* list);

// Where record stands in the list: 1 for the first record.
std::uint64_t position_of(const record_list* list, const node* record);

// The record at position (1 for the first), found through the runs: a step per run before it,
// however many records they hold. Null for a position the list does not have.
node* record_at_position(const record_list* list, std::uint64_t position);

// Keeps the list's first count records (count at most its count) and drops the rest from it.
// Their memory stays the chunks', as every record's does until release_records.
void keep_first_records(record_list* list, std::uint64_t count);

// The record to change in place of record (one of the list's): record itself when it is in a
// chunk; a copy of it in a chunk, which takes its place in the list, when it lies in the map.
// Null when memory ran out: the list is then as it was.
node* writable_record(record_list* list, node* record);

// The number of records whose field f equals key byte for byte.
long count_matches(const record_list* list, field f, std::string_view key);

// ----- Records' memory ------------------------------------------------------------------------
// Records are made in chunks, many at a time, rather than one allocation each: a register of a
// million devices is then a few dozen allocations. No record is ever freed on its own; records
// made one after another lie back to back, so a list they are appended to keeps one run.

// A new record in the list's own memory, every byte zero; null when memory ran out. It is not in
// the list until it is appended.
node* new_record(record_list* list);

// Frees every record made for the list (those in it, and any never put in it) and leaves the
// list empty; another list's records stay. The map its mapped runs lie over is the caller's to
// release.
void release_records(record_list* list);
