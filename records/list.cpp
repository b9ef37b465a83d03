// The list as runs of records: every lookup and count is a walk in list order.
#include "records/node.h"

#include <cstring>
#include <functional>

bool is_empty(const record_list* list)
{
    return list->count == 0;
}

// Where several records share a number, the first in list order is found. The result may lie in
// the read-only map, so a caller that means to change it goes through writable_record first.
node* find_by_number(const record_list* list, std::string_view key)
{
    for (const record_run& run : list->runs)
        for (std::size_t i = 0; i < run.count; ++i)
            if (field_text(*record_at(run, i), field::num) == key)
                return record_at(run, i);
    return nullptr;
}

node* append(record_list* list, node* record)
{
    ++list->count;
    if (!list->runs.empty()) {
        record_run& last = list->runs.back();
        // The run grows only when record lies exactly where its next one would. The first chunk
        // holds 64 records, so the 65th comes from another chunk and starts a new run. A mapped
        // run is never extended: its stride differs and it is read only.
        if (!last.mapped && record_at(last, last.count) == record) {
            ++last.count;
            return record;
        }
    }
    list->runs.push_back({record, 1, sizeof(node), false});
    return record;
}

void append_mapped(record_list* list, const char* first, std::size_t count, std::size_t stride)
{
    if (count == 0)
        return;
    // The cast drops const only to fit record_run; the mapped flag is what makes writable_record
    // copy instead of handing out this memory.
    list->runs.push_back({reinterpret_cast<node*>(const_cast<char*>(first)), count, stride, true});
    list->count += count;
}

std::uint64_t record_count(const record_list* list)
{
    return list->count;
}

namespace {

// The index of record in run, or run.count when it is not one of run's records.
std::size_t index_in(const record_run& run, const node* record)
{
    // Runs lie in unrelated allocations, where the built-in pointer comparison has no specified
    // order; std::less_equal gives a total one.
    std::less_equal<const char*> at_or_before;
    const char* first = reinterpret_cast<const char*>(run.first);
    const char* sought = reinterpret_cast<const char*>(record);
    const char* end = first + run.count * run.stride;
    if (!at_or_before(first, sought) || at_or_before(end, sought))
        return run.count;
    std::size_t offset = static_cast<std::size_t>(sought - first);
    return offset % run.stride == 0 ? offset / run.stride : run.count;
}

}  // namespace

// With runs of 3, 1 and 6 records, index 2 of the third gives 1 + 3 + 1 + 2 = 7. A record not in
// the list gives the count plus one.
std::uint64_t position_of(const record_list* list, const node* record)
{
    std::uint64_t position = 1;
    for (const record_run& run : list->runs) {
        std::size_t index = index_in(run, record);
        if (index < run.count)
            return position + index;
        position += run.count;
    }
    return position;
}

node* record_at_position(const record_list* list, std::uint64_t position)
{
    // Zero must go first: the unsigned subtraction below would wrap.
    if (position == 0)
        return nullptr;
    std::uint64_t before = 0;  // the records of the runs passed
    for (const record_run& run : list->runs) {
        if (position - before <= run.count)
            return record_at(run, static_cast<std::size_t>(position - before - 1));
        before += run.count;
    }
    return nullptr;
}

void keep_first_records(record_list* list, std::uint64_t count)
{
    std::uint64_t kept = 0;
    std::size_t r = 0;
    for (; r < list->runs.size() && kept < count; ++r) {
        record_run& run = list->runs[r];
        // Only the run that crosses the limit is shortened: keeping 5 of runs 3, 1 and 6 cuts the
        // last to 1.
        if (count - kept < run.count)
            run.count = static_cast<std::size_t>(count - kept);
        kept += run.count;
    }
    list->runs.resize(r);
    list->count = kept;
}

node* writable_record(record_list* list, node* record)
{
    for (std::size_t r = 0; r < list->runs.size(); ++r) {
        // A copy, because the erase and insert below invalidate references into runs.
        record_run run = list->runs[r];
        std::size_t index = index_in(run, record);
        if (index == run.count)
            continue;
        if (!run.mapped)
            return record;
        // Allocated before runs is touched, so a failure here changes nothing in the list.
        node* copy = new_record(list);
        if (copy == nullptr)
            return nullptr;
        std::memcpy(copy, record, record_size);
        // The run before the record, the copy, and the run after it, in the run's place.
        record_run before{run.first, index, run.stride, true};
        record_run own{copy, 1, sizeof(node), false};
        // Changing index 4 of a 10-record run leaves runs of 4, 1 and 5, so positions and the
        // list's count hold. At either end of the run one part is empty and is dropped below.
        record_run after{record_at(run, index + 1), run.count - index - 1, run.stride, true};
        list->runs.erase(list->runs.begin() + static_cast<std::ptrdiff_t>(r));
        std::vector<record_run> in_place;
        for (const record_run& part : {before, own, after})
            if (part.count > 0)
                in_place.push_back(part);
        list->runs.insert(list->runs.begin() + static_cast<std::ptrdiff_t>(r), in_place.begin(), in_place.end());
        return copy;
    }
    return nullptr;
}

long count_matches(const record_list* list, field f, std::string_view key)
{
    long count = 0;
    walk(list, [&](const node& record) {
        if (field_text(record, f) == key)
            ++count;
    });
    return count;
}
