// The register's list: lookups and counts compare whole fields, byte for byte, over records read
// where they lie and records of the list's own alike.
#include "stores/data_file/data_file.h"
#include "records/node.h"
#include "support/refused_map.h"
#include "support/session.h"
#include "system/file_calls.h"

#include <gtest/gtest.h>

namespace {

struct List : ::testing::Test {
    record_list head{};

    node& add(const char* number, const char* kind)
    {
        node* record = new_record(&head);
        set_field(*record, field::num, number);
        set_field(*record, field::kind, kind);
        return *append(&head, record);
    }
    ~List() override
    {
        release_records(&head);
        files = platform_file_calls();
    }
};

// The numbers of the list's records, in list order, one space after each.
std::string numbers_of(const record_list& list)
{
    std::string numbers;
    walk(&list, [&](const node& record) { numbers += std::string(field_text(record, field::num)) + " "; });
    return numbers;
}

// Blocks of records numbered from 1 to count, as a data file holds them.
std::string numbered_blocks(int count)
{
    std::string blocks;
    for (int n = 1; n <= count; ++n)
        blocks += block({std::to_string(n), "k", "", "", "", "", "", "", "", ""});
    return blocks;
}

TEST_F(List, AnEmptyListFindsAndCountsNothing)
{
    EXPECT_TRUE(is_empty(&head));
    EXPECT_EQ(find_by_number(&head, "1"), nullptr);
    EXPECT_EQ(count_matches(&head, field::kind, "a"), 0);
    EXPECT_EQ(record_count(&head), 0u);
}

TEST_F(List, TheEarlierOfTwoEqualNumbersIsFound)
{
    node& first = add("7", "scope");
    node& second = add("7", "meter");
    EXPECT_EQ(find_by_number(&head, "7"), &first);
    EXPECT_EQ(position_of(&head, &second), 2u);
    EXPECT_EQ(record_count(&head), 2u);
}

// Records read where they lie (here a buffer standing in for the data file's map, a record every
// 105 bytes) and records of the list's own keep one order: a changed record takes its place, and
// the records appended after follow the last.
TEST_F(List, ARecordChangedInACopyKeepsItsPlaceAmongReadAndAppendedRecords)
{
    const std::string file = numbered_blocks(5) + std::string(record_read_slack, '\0');
    std::string mapped = file;
    append_mapped(&head, mapped.data(), 5, record_size);
    add("6", "k");
    EXPECT_EQ(numbers_of(head), "1 2 3 4 5 6 ");

    for (const char* number : {"3", "1", "5", "3", "6"}) {
        node* own = writable_record(&head, find_by_number(&head, number));
        ASSERT_NE(own, nullptr);
        set_field(*own, field::kind, "own");
        EXPECT_EQ(find_by_number(&head, number), own);
        EXPECT_EQ(position_of(&head, own), static_cast<std::uint64_t>(std::stoi(number)));
    }
    add("7", "k");
    EXPECT_EQ(numbers_of(head), "1 2 3 4 5 6 7 ");
    EXPECT_EQ(record_count(&head), 7u);
    EXPECT_EQ(count_matches(&head, field::kind, "own"), 4);
    EXPECT_EQ(mapped, file);  // never written
}

// A position is found through the runs, whichever run it lies in; a list cut to its first
// records keeps their order and count, and what is appended after follows them.
TEST_F(List, APositionIsFoundThroughTheRunsAndAListCutKeepsItsFirstRecords)
{
    const std::string file = numbered_blocks(4) + std::string(record_read_slack, '\0');
    std::string mapped = file;
    append_mapped(&head, mapped.data(), 4, record_size);
    add("5", "k");
    add("6", "k");
    node* own = writable_record(&head, find_by_number(&head, "2"));
    ASSERT_NE(own, nullptr);
    for (std::uint64_t position = 1; position <= 6; ++position) {
        node* record = record_at_position(&head, position);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(field_text(*record, field::num), std::to_string(position));
        EXPECT_EQ(position_of(&head, record), position);
    }
    EXPECT_EQ(record_at_position(&head, 2), own);
    EXPECT_EQ(record_at_position(&head, 0), nullptr);
    EXPECT_EQ(record_at_position(&head, 7), nullptr);

    keep_first_records(&head, 5);
    EXPECT_EQ(numbers_of(head), "1 2 3 4 5 ");
    keep_first_records(&head, 3);
    EXPECT_EQ(numbers_of(head), "1 2 3 ");
    EXPECT_EQ(record_count(&head), 3u);
    EXPECT_EQ(record_at_position(&head, 4), nullptr);
    add("9", "k");
    EXPECT_EQ(numbers_of(head), "1 2 3 9 ");
    EXPECT_EQ(position_of(&head, find_by_number(&head, "9")), 4u);
    keep_first_records(&head, 0);
    EXPECT_TRUE(is_empty(&head));
    EXPECT_EQ(mapped, file);  // never written
}

// A register of pages' worth of records ends on a page boundary: its last field is read a word
// past the file's end, in the map's slack. With the map refused, the same records are read into
// memory.
TEST_F(List, ALoadedRegisterIsReadWhereItLiesOrReadIntoMemoryWhenTheMapIsRefused)
{
    const int count = 4096;
    static_assert(4096 * record_size % 4096 == 0, "the file ends on a page boundary");
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "map refused" : "mapped");
        work_folder folder;
        folder.put_data(numbered_blocks(count) + "partial");
        if (refused)
            files.map_read_only = refuse_map;
        std::string reason;
        journaled_file file;
        recovery_report report;
        ASSERT_TRUE(open_journaled(folder.data_path(), false, file, report, reason)) << reason;
        ASSERT_EQ(load(file, head, reason), register_open::opened);
        ASSERT_EQ(record_count(&head), static_cast<std::uint64_t>(count));
        EXPECT_EQ(head.runs.size() == 1 && head.runs[0].mapped, !refused);
        EXPECT_EQ(position_of(&head, find_by_number(&head, "4096")), 4096u);
        std::string blocks;
        std::string last_handleway;
        walk(&head, [&](const node& record) {
            blocks.append(reinterpret_cast<const char*>(&record), record_size);
            last_handleway = std::string(field_text(record, field::handleway));
        });
        EXPECT_EQ(blocks, numbered_blocks(count));
        EXPECT_EQ(last_handleway, "");
        release_records(&head);
        close_journaled(file);
        files = platform_file_calls();
    }
}

TEST_F(List, ComparisonIsWholeAndExact)
{
    add("AB12", "Scope");
    EXPECT_EQ(find_by_number(&head, "AB1"), nullptr);
    EXPECT_EQ(find_by_number(&head, "ab12"), nullptr);
    EXPECT_EQ(find_by_number(&head, "AB123"), nullptr);
    EXPECT_EQ(count_matches(&head, field::kind, "Scope"), 1);
    EXPECT_EQ(count_matches(&head, field::kind, "scope"), 0);
}

TEST_F(List, AShorterValueReadsAsItselfButKeepsTheOldTail)
{
    node& record = add("12345", "k");
    set_field(record, field::num, "9");
    EXPECT_EQ(field_text(record, field::num), "9");
    EXPECT_EQ(std::string(record.num, 6), std::string("9\0"
                                                      "345\0",
                                                      6));
}

TEST_F(List, TheTenFieldsLieWhereTheDataFileExpectsThem)
{
    EXPECT_EQ(offsetof(node, kind), 10u);
    EXPECT_EQ(offsetof(node, name), 25u);
    EXPECT_EQ(offsetof(node, price), 40u);
    EXPECT_EQ(offsetof(node, buy_time), 50u);
    EXPECT_EQ(offsetof(node, scrapped), 60u);
    EXPECT_EQ(offsetof(node, scrap_date), 70u);
    EXPECT_EQ(offsetof(node, damaged), 85u);
    EXPECT_EQ(offsetof(node, cost), 90u);
    EXPECT_EQ(offsetof(node, handleway), 100u);
}

// Each list owns the memory of its records: freeing one list's leaves another's as they were (a
// use of freed memory here is what the sanitized run reports).
TEST_F(List, FreeingOneListsRecordsLeavesAnothersAlone)
{
    record_list other{};
    for (const char* number : {"7", "8"}) {
        node* record = new_record(&other);
        set_field(*record, field::num, number);
        append(&other, record);
    }
    add("1", "a");
    release_records(&head);
    EXPECT_TRUE(is_empty(&head));
    EXPECT_EQ(numbers_of(other), "7 8 ");
    node* later = new_record(&other);
    set_field(*later, field::num, "9");
    append(&other, later);
    EXPECT_EQ(numbers_of(other), "7 8 9 ");
    release_records(&other);
}

}  // namespace
