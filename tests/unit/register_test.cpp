// Registers held as values: two open at once in one process, each with its own lock and its own
// commits.
#include "register/register.h"
#include "support/reasons.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

const register_use dialogue_use{true, true, true};

// One register copied into another, each device committed to the second while the first is
// open to read.
TEST(Register, TwoOpenAtOnceTakeTheirOwnCommits)
{
    work_folder from_folder;
    work_folder to_folder;
    const std::string devices = block({"1", "显微镜", "光学", "", "否", "2020-09-01", "3200", "", "", ""}) +
                                block({"2", "天平", "称量", "", "否", "2021-03-15", "860", "", "", ""});
    from_folder.put_data(devices);
    held_register from;
    held_register to;
    record_list from_head{};
    record_list to_head{};
    opening_report opened;
    failure reason;
    ASSERT_EQ(open_register(from, from_folder.data_path(), {false, true, false}, from_head, opened, reason),
              register_open::opened)
        << reason;
    ASSERT_EQ(open_register(to, to_folder.data_path(), dialogue_use, to_head, opened, reason), register_open::opened)
        << reason;
    EXPECT_TRUE(opened.created);

    std::uint64_t position = 0;
    walk(&from_head, [&](const node& record) {
        commit_outcome outcome = commit_change(to, {change_op::import, {{++position, record}}});
        EXPECT_EQ(outcome.result, commit_result::committed) << outcome.reason;
    });
    close_register(to, to_head);
    close_register(from, from_head);
    EXPECT_EQ(to_folder.data(), devices);
    EXPECT_EQ(from_folder.data(), devices);
}

// Each register holds its own lock: closing one gives up none of another's.
TEST(Register, ClosingOneGivesUpOnlyItsOwnLock)
{
    work_folder first_folder;
    work_folder second_folder;
    held_register first;
    held_register second;
    held_register again;
    record_list first_head{};
    record_list second_head{};
    record_list again_head{};
    opening_report opened;
    failure reason;
    ASSERT_EQ(open_register(first, first_folder.data_path(), dialogue_use, first_head, opened, reason),
              register_open::opened)
        << reason;
    ASSERT_EQ(open_register(second, second_folder.data_path(), dialogue_use, second_head, opened, reason),
              register_open::opened)
        << reason;
    EXPECT_EQ(open_register(again, first_folder.data_path(), dialogue_use, again_head, opened, reason),
              register_open::held_elsewhere);

    close_register(second, second_head);
    EXPECT_EQ(open_register(again, first_folder.data_path(), dialogue_use, again_head, opened, reason),
              register_open::held_elsewhere);

    close_register(first, first_head);
    EXPECT_EQ(open_register(again, first_folder.data_path(), dialogue_use, again_head, opened, reason),
              register_open::opened)
        << reason;
    close_register(again, again_head);
}

// A register never opened commits nothing, and says so.
TEST(Register, ACommitWithNoRegisterOpenFails)
{
    held_register none;
    node device{};
    commit_outcome outcome = commit_change(none, {change_op::add, {{1, device}}});
    EXPECT_EQ(outcome.result, commit_result::failed);
    EXPECT_TRUE(said(outcome.reason));
}

}  // namespace
