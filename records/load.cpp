// Reading the register at start.
#include "records/data_file.h"

#include "shell/console.h"
#include "shell/encoding.h"
#include "shell/platform.h"

#include <cstring>
#include <new>

namespace {

// Records are read this many at a time: enough that a large register costs few system calls,
// few enough that the buffer stays in the processor's cache while its records are copied out.
constexpr std::size_t records_per_read = 512;

void report_unreadable(const std::string& reason)
{
    write_line(fill("\t\t>>>>>>>>>>提示:数据文件无法读取(%s),程序已退出!<<<<<<<<<<", {reason}));
}

// Appends a record for each whole block of bytes behind last. Returns the new last node, or null
// when memory ran out (the records made so far stay in the chain).
node* append_blocks(node* last, const char* bytes, std::size_t blocks)
{
    for (std::size_t i = 0; i < blocks; ++i) {
        // Not zero-filled first: the copy sets every byte of the record, and append its link.
        node* record = new (std::nothrow) node;
        if (record == nullptr)
            return nullptr;
        std::memcpy(record, bytes + i * record_size, record_size);
        last = append(last, record);
    }
    return last;
}

// Reads every whole block of an open data file into the chain behind start.
bool read_records(data_file& file, node& start)
{
    // Made before the records, because once memory has run out it may no longer be made.
    std::string_view out_of_memory = gbk("\t\t>>>>>>>>>>提示:内存不足,程序已退出!<<<<<<<<<<");
    // Kept for the whole run, like the one save gathers records in: no allocation to fail.
    static char buffer[records_per_read * record_size];
    node* last = &start;
    for (;;) {
        std::string reason;
        long got = read_data_file(file, buffer, sizeof buffer, reason);
        if (got < 0) {
            report_unreadable(reason);
            return false;
        }
        last = append_blocks(last, buffer, static_cast<std::size_t>(got) / record_size);
        if (last == nullptr) {
            write_line(out_of_memory);
            return false;
        }
        if (static_cast<std::size_t>(got) < sizeof buffer)
            return true;
    }
}

} // namespace

bool load(node*& first)
{
    first = nullptr;
    data_file file{};
    std::string reason;
    switch (open_data_file(file, reason)) {
    case open_result::missing:
        write_line(gbk("硬盘中未存有数据!!\n"));
        return true;
    case open_result::failed:
        report_unreadable(reason);
        return false;
    case open_result::opened:
        break;
    }
    // Each record takes an allocation of its own.
    prepare_memory_for(data_file_size(file) / record_size, sizeof(node));
    node start{};
    bool whole = read_records(file, start);
    close_data_file(file);
    if (!whole) {
        release_records(&start);
        return false;
    }
    first = start.next;
    return true;
}
