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

#include <cstring>
#include <string>

using namespace devices;

namespace {

// The file calls as a test arranges them: the Nth write, sync or truncation fails.
struct failing_calls {
    int calls = 0;
    int fail_at = 0;  // 0: none fails
    std::string reason;
    bool and_after = false;  // every call after it fails too, as after a crash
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
    if (fails_now()) {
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
                // The transaction's writes and sync in the journal, then the data file's.
                EXPECT_EQ(reason, std::string(n <= 4 ? "journal" : "data file") + ": " + error);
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
// the next start, also over a file that another program changed elsewhere meanwhile.
TEST_F(Commit, AnInterruptedCommitIsCompletedWhereTheFileHoldsWhatItFound)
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
        // The other program's change lies outside the record the commit adds: the commit is
        // completed all the same, and that change is recorded after it.
        EXPECT_TRUE(report.completed);
        EXPECT_FALSE(report.left_interrupted);
        EXPECT_EQ(report.outside_change, changed_from_outside);
        EXPECT_EQ(folder.data(), (changed_from_outside ? block(old_scope) : block(scope)) + block(meter));
        close_journaled(file);
    }
}

}  // namespace
