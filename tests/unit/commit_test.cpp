// The commit and recovery protocol in this process, over file calls that fail on purpose: a write,
// sync or truncation that fails at any step of a commit leaves the register as it was, and the
// next start never applies the failed commit; a torn journal, a partial record and a change made
// by another program are each recognised.
#include "records/journaled_file.h"
#include "support/fixtures.h"
#include "support/journal.h"
#include "support/session.h"
#include "system/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace devices;

namespace {

// A write as it reached the file calls: the file, where and how many bytes.
struct write_call {
    std::intptr_t file;
    std::uint64_t offset;
    std::size_t size;
};

// The file calls as a test arranges them: the Nth write, sync or truncation fails.
struct failing_calls {
    int calls = 0;
    int fail_at = 0;  // 0: none fails
    std::string reason;
    bool and_after = false;     // every call after it fails too, as after a crash
    bool half_written = false;  // a write that fails has written the first half of its bytes
    std::vector<write_call> writes = {};
};

failing_calls arranged;

bool fails_now()
{
    ++arranged.calls;
    return arranged.fail_at != 0 &&
           (arranged.calls == arranged.fail_at || (arranged.and_after && arranged.calls > arranged.fail_at));
}

bool failing_write(storage_file f, const char* bytes, std::size_t size, std::uint64_t offset, std::string& reason)
{
    arranged.writes.push_back({f.value, offset, size});
    if (fails_now()) {
        if (arranged.half_written)
            platform_file_calls().write_at(f, bytes, size / 2, offset, reason);
        reason = arranged.reason;
        return false;
    }
    return platform_file_calls().write_at(f, bytes, size, offset, reason);
}

bool failing_sync(storage_file f, std::string& reason)
{
    if (fails_now()) {
        reason = arranged.reason;
        return false;
    }
    return platform_file_calls().sync(f, reason);
}

bool failing_truncate(storage_file f, std::uint64_t size, std::string& reason)
{
    if (fails_now()) {
        reason = arranged.reason;
        return false;
    }
    return platform_file_calls().truncate(f, size, reason);
}

struct Commit : ::testing::Test {
    work_folder folder;
    journaled_file file;
    recovery_report report;
    std::string reason;

    void SetUp() override
    {
        arranged = failing_calls{};
        files = platform_file_calls();
        files.write_at = failing_write;
        files.sync = failing_sync;
        files.truncate = failing_truncate;
    }
    void TearDown() override
    {
        close_journaled(file);
        files = platform_file_calls();
    }

    void open() { ASSERT_TRUE(open_journaled(folder.data_path(), true, file, report, reason)) << reason; }
    // As a command that only reads opens it: whether it changed from outside is known at once.
    void open_to_read()
    {
        close_journaled(file);
        ASSERT_TRUE(open_journaled(folder.data_path(), false, file, report, reason)) << reason;
    }
    void reopen()
    {
        close_journaled(file);
        open();
    }
    std::string journal() const { return file_in(folder, journal_name()).value_or(""); }
};

journal_record put(std::uint64_t position, const record_image& before, const std::string& after)
{
    journal_record r;
    r.position = position;
    r.before = before;
    r.after.present = true;
    r.after.length = static_cast<std::uint8_t>(after.size());
    std::memcpy(r.after.bytes, after.data(), after.size());
    return r;
}

// Commits the record at position to be after, its before image read from the file.
bool commit(journaled_file& f, journal_op op, std::uint64_t position, const std::string& after, std::string& reason)
{
    record_source source = [&](const std::function<void(const journal_record&)>& emit, std::string& why) {
        record_image before;
        if (!read_image(f, position, before, why))
            return false;
        emit(put(position, before, after));
        return true;
    };
    return commit_transaction(f, op, source, reason);
}

// A change to the second record, after one commit that made the journal, with every write,
// sync and truncation of it made to fail in turn: until the Nth call succeeds, so does the commit.
TEST_F(Commit, AFailureAtAnyCallOfACommitLeavesTheRegisterAsItWasForGood)
{
    const std::string old_register = block(scope) + block(meter);
    for (const char* error : {"No space left on device", "Input/output error"}) {
        bool reached_the_end = false;
        for (int n = 1; !reached_the_end; ++n) {
            SCOPED_TRACE(std::string(error) + ", call " + std::to_string(n));
            folder.put_data(old_register);
            std::remove((folder.path + "/" + journal_name()).c_str());
            open();
            ASSERT_TRUE(commit(file, journal_op::modify, 1, block(scope), reason)) << reason;  // the journal exists
            arranged = failing_calls{0, n, error};
            bool committed = commit(file, journal_op::damage, 2, block(old_scope), reason);
            reached_the_end = arranged.calls < n;
            arranged.fail_at = 0;
            std::string expected = committed ? block(scope) + block(old_scope) : old_register;
            if (!committed) {
                EXPECT_EQ(reason, error);
            }
            EXPECT_EQ(folder.data(), expected);
            // The next start, and a later commit, agree with what was reported.
            open_to_read();
            EXPECT_FALSE(report.outside_change);
            reopen();
            EXPECT_EQ(folder.data(), expected);
            ASSERT_TRUE(commit(file, journal_op::add, 3, block(meter), reason)) << reason;
            open_to_read();
            EXPECT_FALSE(report.outside_change);
            EXPECT_EQ(folder.data(), expected + block(meter));
            close_journaled(file);
        }
    }
}

// A numbered record's block, to tell the records of a long register apart.
std::string numbered_block(int number)
{
    return block({std::to_string(number), "万用表", "台式万用表", "150", "2021", "否", "-", "-", "-", "-"});
}

// A register of count numbered records, from first on.
std::string numbered_register(int first, int count)
{
    std::string blocks;
    for (int i = 0; i < count; ++i)
        blocks += numbered_block(first + i);
    return blocks;
}

// A transaction of several records: each position in turn set to its block.
struct many_records {
    const char* what;
    std::string old_register;
    std::vector<std::pair<std::uint64_t, std::string>> records;  // in the transaction's order
};

// Commits the records as one transaction, their before images read from the file.
bool commit_all(journaled_file& f, const many_records& c, std::string& reason)
{
    record_source source = [&](const std::function<void(const journal_record&)>& emit, std::string& why) {
        for (const auto& [position, after] : c.records) {
            record_image before;
            if (!read_image(f, position, before, why))
                return false;
            emit(put(position, before, after));
        }
        return true;
    };
    return commit_transaction(f, journal_op::import, source, reason);
}

// What the register is once c is committed.
std::string committed_register(const many_records& c)
{
    std::string bytes = c.old_register;
    for (const auto& [position, after] : c.records) {
        std::size_t at = static_cast<std::size_t>(position - 1) * record_size;
        bytes.resize(std::max(bytes.size(), at + record_size));
        bytes.replace(at, record_size, after);
    }
    return bytes;
}

// Six records, and a transaction that changes three adjacent ones, then the last with two
// new ones after it, then the first: out of order, some adjacent, some not, the file longer.
many_records mixed_records()
{
    many_records c{"adjacent and not, out of order", numbered_register(1, 6), {}};
    for (std::uint64_t position : {2, 3, 4, 6, 7, 8, 1})
        c.records.emplace_back(position, numbered_block(100 + static_cast<int>(position)));
    return c;
}

// 12,000 new records after six: more than one piece of a data file's write.
many_records long_run()
{
    many_records c{"a run longer than a write", numbered_register(1, 6), {}};
    for (int i = 0; i < 12000; ++i)
        c.records.emplace_back(7 + i, numbered_block(1000 + i));
    return c;
}

// Adjacent records reach the data file in one write each run, of at most a MiB; the others in
// the transaction's order.
TEST_F(Commit, AdjacentRecordsAreWrittenWithOneCallInPiecesOfAtMostAMebibyte)
{
    struct expected_writes {
        many_records c;
        std::vector<std::pair<std::uint64_t, std::size_t>> writes;  // offset, size
    };
    const std::size_t run_bytes = 12000 * record_size;
    const std::size_t piece = std::size_t{1} << 20;
    const std::size_t first_piece = piece / record_size * record_size;
    for (const expected_writes& e : {
             expected_writes{mixed_records(), {{105, 315}, {525, 315}, {0, 105}}},
             expected_writes{long_run(), {{630, first_piece}, {630 + first_piece, run_bytes - first_piece}}},
         }) {
        SCOPED_TRACE(e.c.what);
        folder.put_data(e.c.old_register);
        std::remove((folder.path + "/" + journal_name()).c_str());
        open();
        arranged.writes.clear();
        ASSERT_TRUE(commit_all(file, e.c, reason)) << reason;
        std::vector<std::pair<std::uint64_t, std::size_t>> to_data;
        for (const write_call& w : arranged.writes)
            if (w.file == file.data.value)
                to_data.emplace_back(w.offset, w.size);
        EXPECT_EQ(to_data, e.writes);
        EXPECT_EQ(folder.data(), committed_register(e.c));
        close_journaled(file);
    }
}

// Every call of such a commit made to fail in turn, a failing write having written half of its
// bytes: the register is as it was or as committed, whatever the call, and a start and a
// later commit agree with it.
TEST_F(Commit, AFailureInTheMiddleOfACoalescedWriteIsUndoneWhole)
{
    for (const many_records& c : {mixed_records(), long_run()}) {
        const std::string after = committed_register(c);
        bool reached_the_end = false;
        for (int n = 1; !reached_the_end; ++n) {
            SCOPED_TRACE(std::string(c.what) + ", call " + std::to_string(n));
            folder.put_data(c.old_register);
            std::remove((folder.path + "/" + journal_name()).c_str());
            open();
            ASSERT_TRUE(commit(file, journal_op::modify, 1, numbered_block(1), reason)) << reason;
            arranged = failing_calls{0, n, "No space left on device"};
            arranged.half_written = true;
            bool committed = commit_all(file, c, reason);
            reached_the_end = arranged.calls < n;
            arranged.fail_at = 0;
            EXPECT_EQ(folder.data(), committed ? after : c.old_register);
            open_to_read();
            EXPECT_FALSE(report.outside_change);
            reopen();
            EXPECT_EQ(folder.data(), committed ? after : c.old_register);
            ASSERT_TRUE(commit(file, journal_op::modify, 1, numbered_block(99), reason)) << reason;
            open_to_read();
            EXPECT_FALSE(report.outside_change);
            close_journaled(file);
        }
    }
}

TEST_F(Commit, ATornJournalTailIsIgnoredAndCutOffByTheNextCommit)
{
    folder.put_data(block(scope));
    open();
    ASSERT_TRUE(commit(file, journal_op::add, 2, block(meter), reason)) << reason;
    close_journaled(file);
    const std::string whole = journal();
    for (std::size_t cut : {std::size_t{1}, std::size_t{9}, std::size_t{40}}) {
        SCOPED_TRACE(cut);
        // Half of a further transaction, as a crash during its write leaves it.
        put_file(folder, journal_name(), whole + whole.substr(journal_magic_size, cut));
        open();
        EXPECT_FALSE(report.completed);
        EXPECT_FALSE(report.outside_change);
        EXPECT_EQ(file.last_seq, 1u);
        ASSERT_TRUE(commit(file, journal_op::modify, 1, block(old_scope), reason)) << reason;
        close_journaled(file);
        std::optional<journal_contents> contents = journal_of(folder);
        ASSERT_TRUE(contents);
        EXPECT_FALSE(contents->torn);
        ASSERT_EQ(contents->transactions.size(), 2u);
        EXPECT_EQ(contents->transactions[1].seq, 2u);
        EXPECT_EQ(contents->transactions[1].status, transaction_status::done);
        put_file(folder, journal_name(), whole);
        folder.put_data(block(scope) + block(meter));
    }
}

// A record cut short at the file's end is no record, and the journal keeps its bytes once a new
// record is written over them.
TEST_F(Commit, APartialRecordAtTheEndIsTheBeforeImageOfWhatOverwritesIt)
{
    const std::string partial = block(meter).substr(0, 52);
    folder.put_data(block(scope) + partial);
    open();
    EXPECT_EQ(report.partial_tail, 52u);
    ASSERT_TRUE(commit(file, journal_op::add, 2, block(old_scope), reason)) << reason;
    EXPECT_EQ(folder.data(), block(scope) + block(old_scope));
    journal_contents contents;
    ASSERT_TRUE(read_journal(file.journal, contents, reason));
    ASSERT_EQ(contents.transactions.size(), 1u);
    std::string before;
    ASSERT_TRUE(each_journal_record(
        file.journal, contents.transactions[0],
        [&](const journal_record& r) { before.assign(r.before.bytes, r.before.length); }, reason));
    EXPECT_EQ(before, partial);
}

TEST_F(Commit, AChangeFromOutsideIsFoundAndRecordedBeforeTheNextCommit)
{
    folder.put_data(block(scope));
    open();
    ASSERT_TRUE(commit(file, journal_op::add, 2, block(meter), reason)) << reason;
    close_journaled(file);
    folder.put_data(block(old_scope));  // a copy put back by hand
    open_to_read();
    EXPECT_TRUE(report.outside_change);
    const std::string before_commit = journal();
    reopen();  // a start that commits nothing writes nothing
    EXPECT_EQ(journal(), before_commit);
    ASSERT_TRUE(commit(file, journal_op::add, 2, block(scope), reason)) << reason;
    open_to_read();
    EXPECT_FALSE(report.outside_change);
    journal_contents contents;
    ASSERT_TRUE(read_journal(file.journal, contents, reason));
    ASSERT_EQ(contents.transactions.size(), 3u);
    EXPECT_EQ(contents.transactions[1].op, journal_op::outside);
    EXPECT_EQ(contents.transactions[1].before.size, 2 * record_size);
    EXPECT_EQ(contents.transactions[1].after.size, record_size);
    EXPECT_EQ(contents.transactions[1].record_count, 0u);
}

// A transaction synced in the journal whose data-file write the crash cut short is completed at
// the next start, but never over a file that another program changed meanwhile.
TEST_F(Commit, AnInterruptedCommitIsCompletedOnlyOverTheFileItFound)
{
    for (bool changed_from_outside : {false, true}) {
        SCOPED_TRACE(changed_from_outside);
        folder.put_data(block(scope));
        std::remove((folder.path + "/" + journal_name()).c_str());
        open();
        // The journal made (its first bytes), the transaction written in three pieces and synced:
        // then the crash, before the data file's write, and nothing after it.
        arranged = failing_calls{0, 6, "killed", true};
        EXPECT_FALSE(commit(file, journal_op::add, 2, block(meter), reason));
        arranged.fail_at = 0;
        close_journaled(file);
        // What the undo would have written after the crash is not there: the journal ends in the
        // synced transaction.
        put_file(folder, journal_name(), first_transaction_only(journal()));
        if (changed_from_outside)
            folder.put_data(block(old_scope));
        open();
        EXPECT_EQ(report.completed, !changed_from_outside);
        EXPECT_EQ(report.left_interrupted, changed_from_outside);
        EXPECT_EQ(folder.data(), changed_from_outside ? block(old_scope) : block(scope) + block(meter));
        close_journaled(file);
    }
}

}  // namespace
