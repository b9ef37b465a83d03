// Reading the data file a record at a time, as a command that never holds the register does.
#include "stores/data_file/data_file.h"
#include "records/node.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// More records than one read of the data file takes, and a trailing part of a record.
TEST(ReadEachRecord, GivesEveryWholeRecordInFileOrderUntilTheReaderStops)
{
    work_folder folder;
    std::string blocks;
    for (int i = 0; i < 1200; ++i)
        blocks += block({std::to_string(i), "", "", "", "", "", "", "", "", ""});
    folder.put_data(blocks + std::string(record_size / 2, 'x'));
    std::string reason;
    journaled_file file;
    recovery_report report;
    ASSERT_TRUE(open_journaled(folder.data_path(), false, file, report, reason)) << reason;
    EXPECT_EQ(report.partial_tail, record_size / 2);
    std::vector<std::string> numbers;
    auto take = [&](const node& record) {
        numbers.emplace_back(field_text(record, field::num));
        return true;
    };
    ASSERT_TRUE(read_each_record(file, take, reason));
    ASSERT_EQ(numbers.size(), 1200u);
    for (int i = 0; i < 1200; ++i)
        EXPECT_EQ(numbers[static_cast<std::size_t>(i)], std::to_string(i));

    int given = 0;
    auto stop_at_third = [&](const node&) { return ++given < 3; };
    EXPECT_TRUE(read_each_record(file, stop_at_third, reason));
    EXPECT_EQ(given, 3);
    close_journaled(file);
}

TEST(ReadEachRecord, AFileThatCannotBeOpenedSaysWhy)
{
    work_folder folder;
    std::string reason;
    journaled_file file;
    recovery_report report;
    EXPECT_FALSE(open_journaled(folder.data_path(), false, file, report, reason));
    EXPECT_FALSE(reason.empty());
}

}  // namespace
