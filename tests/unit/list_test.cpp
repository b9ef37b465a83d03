// The list behind the head node: lookups and counts compare whole fields, byte for byte.
#include "records/data_file.h"
#include "records/node.h"
#include "support/session.h"

#include <gtest/gtest.h>

namespace {

struct List : ::testing::Test {
    node head{};
    node* last = &head;

    node& add(const char* number, const char* kind)
    {
        node* record = new_record();
        set_field(*record, field::num, number);
        set_field(*record, field::kind, kind);
        last = append(last, record);
        return *record;
    }
    ~List() override { release_records(&head); }
};

TEST_F(List, AnEmptyListFindsAndCountsNothing)
{
    EXPECT_TRUE(is_empty(&head));
    EXPECT_EQ(find_by_number(&head, "1"), nullptr);
    EXPECT_EQ(count_matches(&head, field::kind, "a"), 0);
    EXPECT_EQ(last_node(&head), &head);
}

TEST_F(List, TheEarlierOfTwoEqualNumbersIsFound)
{
    node& first = add("7", "scope");
    add("7", "meter");
    EXPECT_EQ(find_by_number(&head, "7"), &first);
    EXPECT_EQ(last_node(&head), last);
}

// The last node is kept known between calls; each way the list can change, and another list
// asked about in between, still gives the true last node.
TEST_F(List, TheLastNodeIsRightWhateverHappenedSinceItWasFound)
{
    add("1", "a");
    EXPECT_EQ(last_node(&head), last);
    add("2", "b");  // appended behind the known last node
    EXPECT_EQ(last_node(&head), last);

    node other_head{};
    node* other = new_record();
    append(&other_head, other);
    EXPECT_EQ(last_node(&other_head), other);  // another list, asked about in between
    EXPECT_EQ(last_node(&head), last);

    node* linked = new_record();
    last->next = linked;  // the list grown by a link of its own, not by append
    EXPECT_EQ(last_node(&head), linked);
    last = linked;

    node* first_of_other_chain = new_record();
    node* end_of_other_chain = append(first_of_other_chain, new_record());
    head.next = first_of_other_chain;  // the list replaced by another chain
    EXPECT_EQ(last_node(&head), end_of_other_chain);
}

TEST_F(List, AListThatWasEmptyKnowsTheTailItGrew)
{
    EXPECT_EQ(last_node(&head), &head);
    node& first = add("1", "a");
    node& second = add("2", "b");
    EXPECT_EQ(head.next, &first);
    EXPECT_EQ(last_node(&head), &second);
}

TEST_F(List, ALoadedRegisterKnowsItsLastRecord)
{
    work_folder folder;
    folder.put_data(block({"1", "", "", "", "", "", "", "", "", ""}) + block({"2", "", "", "", "", "", "", "", "", ""}));
    std::string reason;
    journaled_file file;
    recovery_report report;
    ASSERT_TRUE(open_journaled(folder.data_path(), false, file, report, reason)) << reason;
    ASSERT_EQ(load(file, head.next, reason), register_open::opened);
    close_journaled(file);
    node* end = last_node(&head);
    EXPECT_EQ(field_text(*end, field::num), "2");
    EXPECT_EQ(end->next, nullptr);
    EXPECT_EQ(head.next->next, end);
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
    EXPECT_EQ(std::string(record.num, 6), std::string("9\0" "345\0", 6));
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

} // namespace
