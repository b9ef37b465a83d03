// The commit and recovery protocol in this process, over file calls that fail on purpose: a write,
// sync or truncation that fails at any step of a commit leaves the register as it was, and the
// next start never applies the failed commit; a torn journal, a partial record and a change made
// by another program are each recognised.
#include "stores/data_file/journaled_file.h"
#include "support/fixtures.h"
#include "support/journal.h"
#include "support/session.h"
#include "system/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>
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
    int also_at = 0;            // a second call that fails
    bool half_written = false;  // a write that fails has written the first half of its bytes
    std::vector<write_call> writes = {};
};

failing_calls arranged;

bool fails_now()
{
    ++arranged.calls;
    return arranged.calls == arranged.also_at ||
           (arranged.fail_at != 0 &&
            (arranged.calls == arranged.fail_at || (arranged.and_after && arranged.calls > arranged.fail_at)));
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
        release_register(file.lock);  // a lock a commit took on a file that replaced the data file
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

past_record put(std::uint64_t position, const record_image& before, const std::string& after)
{
    past_record r;
    r.position = position;
    r.before = before;
    r.after.present = true;
    r.after.length = static_cast<std::uint8_t>(after.size());
    std::memcpy(r.after.bytes, after.data(), after.size());
    return r;
}

// Commits the record at position to be after, its before image read from the file.
bool commit(journaled_file& f, change_op op, std::uint64_t position, const std::string& after, std::string& reason)
{
    record_source source = [&](const std::function<void(const past_record&)>& emit, std::string& why) {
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
            ASSERT_TRUE(commit(file, change_op::modify, 1, block(scope), reason)) << reason;  // the journal exists
            arranged = failing_calls{0, n, error};
            bool committed = commit(file, change_op::damage, 2, block(old_scope), reason);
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
            ASSERT_TRUE(commit(file, change_op::add, 3, block(meter), reason)) << reason;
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
    record_source source = [&](const std::function<void(const past_record&)>& emit, std::string& why) {
        for (const auto& [position, after] : c.records) {
            record_image before;
            if (!read_image(f, position, before, why))
                return false;
            emit(put(position, before, after));
        }
        return true;
    };
    return commit_transaction(f, change_op::import, source, reason);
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
            ASSERT_TRUE(commit(file, change_op::modify, 1, numbered_block(1), reason)) << reason;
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
            ASSERT_TRUE(commit(file, change_op::modify, 1, numbered_block(99), reason)) << reason;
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
    ASSERT_TRUE(commit(file, change_op::add, 2, block(meter), reason)) << reason;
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
        ASSERT_TRUE(commit(file, change_op::modify, 1, block(old_scope), reason)) << reason;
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
    ASSERT_TRUE(commit(file, change_op::add, 2, block(old_scope), reason)) << reason;
    EXPECT_EQ(folder.data(), block(scope) + block(old_scope));
    journal_contents contents;
    ASSERT_TRUE(read_journal(file.journal, contents, reason));
    ASSERT_EQ(contents.transactions.size(), 1u);
    std::string before;
    ASSERT_TRUE(each_journal_record(
        file.journal, contents.transactions[0],
        [&](const past_record& r) { before.assign(r.before.bytes, r.before.length); }, reason));
    EXPECT_EQ(before, partial);
}

TEST_F(Commit, AChangeFromOutsideIsFoundAndRecordedBeforeTheNextCommit)
{
    folder.put_data(block(scope));
    open();
    ASSERT_TRUE(commit(file, change_op::add, 2, block(meter), reason)) << reason;
    close_journaled(file);
    folder.put_data(block(old_scope));  // a copy put back by hand
    open_to_read();
    EXPECT_TRUE(report.outside_change);
    const std::string before_commit = journal();
    reopen();  // a start that commits nothing writes nothing
    EXPECT_EQ(journal(), before_commit);
    ASSERT_TRUE(commit(file, change_op::add, 2, block(scope), reason)) << reason;
    open_to_read();
    EXPECT_FALSE(report.outside_change);
    journal_contents contents;
    ASSERT_TRUE(read_journal(file.journal, contents, reason));
    ASSERT_EQ(contents.transactions.size(), 3u);
    EXPECT_EQ(contents.transactions[1].op, change_op::outside);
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
        EXPECT_FALSE(commit(file, change_op::add, 2, block(meter), reason));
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

// ----- The files the paths name --------------------------------------------------------------

TEST_F(Commit, ACommitGoesIntoTheFileThatReplacedTheDataFileAfterRecordingIt)
{
    folder.put_data(block(scope));
    open();
    ASSERT_TRUE(commit(file, change_op::add, 2, block(meter), reason)) << reason;
    replace_by_rename(folder, block(scope) + block(meter));  // a copy, as `cp` and `mv` make it
    ASSERT_TRUE(commit(file, change_op::add, 3, block(old_scope), reason)) << reason;
    EXPECT_EQ(folder.data(), block(scope) + block(meter) + block(old_scope));
    EXPECT_EQ(journal_ops(folder), (std::vector<change_op>{change_op::add, change_op::outside, change_op::add}));
    // The new file is the one locked now.
    int other = ::open(folder.data_path().c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
    open_to_read();
    EXPECT_FALSE(report.outside_change);
}

// Where the path names no file the commit can take, it fails, naming the data file, and the
// register is as it was.
TEST_F(Commit, ACommitFailsWhereTheDataFileIsGoneOrHeldByAnotherProgram)
{
    folder.put_data(block(scope));
    open();
    ASSERT_TRUE(commit(file, change_op::add, 2, block(meter), reason)) << reason;
    const std::string journal_before = journal();

    ASSERT_EQ(std::rename(folder.data_path().c_str(), (folder.path + "/moved-away").c_str()), 0);
    EXPECT_FALSE(commit(file, change_op::add, 3, block(old_scope), reason));
    EXPECT_EQ(reason, std::string("data file: ") + commit_reason::no_data_file);
    ASSERT_EQ(std::rename((folder.path + "/moved-away").c_str(), folder.data_path().c_str()), 0);

    replace_by_rename(folder, block(scope) + block(meter));
    int holder = ::open(folder.data_path().c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);  // another program's lock on the new file
    EXPECT_FALSE(commit(file, change_op::add, 3, block(old_scope), reason));
    EXPECT_EQ(reason, std::string("data file: ") + commit_reason::held_elsewhere);
    EXPECT_EQ(journal(), journal_before);
    EXPECT_EQ(folder.data(), block(scope) + block(meter));
    ::close(holder);
    ASSERT_TRUE(commit(file, change_op::add, 3, block(old_scope), reason)) << reason;
    EXPECT_EQ(folder.data(), block(scope) + block(meter) + block(old_scope));
}

// A journal that holds none of its first bytes or only some of them (what a full disk leaves of
// a new one) is new: the commit writes them, then the file as it is, then its own transaction.
TEST_F(Commit, AJournalWithoutItsWholeHeaderIsStartedByTheNextCommit)
{
    for (std::size_t kept : {std::size_t{0}, std::size_t{5}, journal_magic_size - 1}) {
        SCOPED_TRACE(kept);
        folder.put_data(block(scope));
        put_file(folder, journal_name(), std::string(journal_magic, kept));
        open();
        ASSERT_TRUE(commit(file, change_op::add, 2, block(meter), reason)) << reason;
        close_journaled(file);
        EXPECT_EQ(journal().substr(0, journal_magic_size), journal_magic);
        std::optional<journal_contents> contents = journal_of(folder);
        ASSERT_TRUE(contents);
        ASSERT_EQ(contents->transactions.size(), 2u);
        EXPECT_EQ(contents->transactions[0].op, change_op::outside);
        EXPECT_EQ(contents->transactions[0].after.size, record_size);
        EXPECT_EQ(contents->transactions[1].op, change_op::add);
        open_to_read();
        EXPECT_FALSE(report.outside_change);
        close_journaled(file);
    }
}

// A journal removed while the register is open: the next commit starts a new one in its place,
// the file as it is first, and says so once.
TEST_F(Commit, AJournalRemovedMeanwhileIsStartedAgainInItsPlace)
{
    folder.put_data(block(scope));
    open();
    ASSERT_TRUE(commit(file, change_op::add, 2, block(meter), reason)) << reason;
    ASSERT_EQ(std::remove((folder.path + "/" + journal_name()).c_str()), 0);
    ASSERT_TRUE(commit(file, change_op::modify, 1, block(old_scope), reason)) << reason;
    EXPECT_TRUE(file.journal_renewed);
    file.journal_renewed = false;
    EXPECT_EQ(journal_ops(folder), (std::vector<change_op>{change_op::outside, change_op::modify}));
    ASSERT_TRUE(commit(file, change_op::add, 3, block(scope), reason)) << reason;
    EXPECT_FALSE(file.journal_renewed);
    EXPECT_EQ(journal_ops(folder), (std::vector<change_op>{change_op::outside, change_op::modify, change_op::add}));
    open_to_read();
    EXPECT_FALSE(report.outside_change);
    EXPECT_EQ(folder.data(), block(old_scope) + block(meter) + block(scope));
}

// ----- A commit cut short half applied ---------------------------------------------------------

// A record's block with its number and price, for registers of many records.
std::string numbered(int number, int price)
{
    return block({std::to_string(number), "示波器", "示波器", std::to_string(price), "2020", "否", "-", "-", "-", "-"});
}

// Each record of a register as its ASCII characters, for a failure that shows what differs.
std::vector<std::string> summary(const std::string& bytes)
{
    std::vector<std::string> records;
    for (std::size_t at = 0; at < bytes.size(); at += record_size) {
        std::string shown;
        for (std::size_t i = at; i < std::min(bytes.size(), at + record_size); ++i)
            if (bytes[i] > ' ' && bytes[i] < 127)
                shown += bytes[i];
        records.push_back(shown);
    }
    return records;
}

// Commits a change of many records (each of the first twenty, and two added at the end) cut short
// by a crash at each call in turn, then another program's change, then a start: a transaction
// synced in the journal is completed wherever its records hold what it found or what it wrote,
// the other program's change is kept and recorded after it, and a record that program rewrote is
// left as it made it and named; one not synced never happened. A read-only start sees the same.
TEST_F(Commit, ACommitCutShortAtAnyCallThenChangedFromOutsideIsCompletedAroundThatChange)
{
    constexpr int count = 30;
    constexpr int changed = 20;
    std::vector<std::string> before(count);
    for (int i = 0; i < count; ++i)
        before[i] = numbered(i + 1, 100);
    std::vector<std::string> after = before;
    for (int i = 0; i < changed; ++i)
        after[i] = numbered(i + 1, 200);
    after.push_back(numbered(31, 300));
    after.push_back(numbered(32, 300));
    auto joined = [](const std::vector<std::string>& records) {
        std::string bytes;
        for (const std::string& r : records)
            bytes += r;
        return bytes;
    };
    record_source source = [&](const std::function<void(const past_record&)>& emit, std::string& why) {
        for (std::size_t i = 0; i < after.size(); ++i) {
            past_record r;
            r.position = i + 1;
            if (!read_image(file, r.position, r.before, why))
                return false;
            r.after.present = true;
            r.after.length = record_size;
            std::memcpy(r.after.bytes, after[i].data(), record_size);
            if (i >= static_cast<std::size_t>(changed) && i < static_cast<std::size_t>(count))
                continue;  // unchanged
            emit(r);
        }
        return true;
    };
    const std::string outside_untouched = numbered(25, 999);  // position 25: no record of the commit
    const std::string outside_touched = numbered(5, 999);     // position 5: one of the commit's
    bool reached_the_end = false;
    for (int n = 1; !reached_the_end; ++n) {
        SCOPED_TRACE("cut at call " + std::to_string(n));
        folder.put_data(joined(before));
        std::remove((folder.path + "/" + journal_name()).c_str());
        open();
        ASSERT_TRUE(commit(file, change_op::modify, 1, before[0], reason)) << reason;  // the journal exists
        arranged = failing_calls{0, n, "killed", true};
        bool committed = commit_transaction(file, change_op::import, source, reason);
        reached_the_end = arranged.calls < n;
        arranged.fail_at = 0;
        close_journaled(file);
        std::optional<journal_contents> left = journal_of(folder);
        bool synced =
            left && left->transactions.size() == 2 && left->transactions.back().status != transaction_status::undone;
        // Another program's change before the next start: one record outside the commit, one in it.
        std::string data = folder.data().value_or("");
        ASSERT_GE(data.size(), static_cast<std::size_t>(count) * record_size);
        data.replace(24 * record_size, record_size, outside_untouched);
        data.replace(4 * record_size, record_size, outside_touched);
        folder.put_data(data);
        std::vector<std::string> expected = synced || committed ? after : before;
        expected[24] = outside_untouched;
        expected[4] = outside_touched;

        open_to_read();
        std::string seen;
        ASSERT_TRUE(read_each_journaled(
            file, [&](const char* record) { return seen.append(record, record_size), true; }, reason));
        EXPECT_EQ(summary(seen), summary(joined(expected)));
        EXPECT_TRUE(report.outside_change);
        close_journaled(file);

        open();
        // Settled by this start wherever the commit's done mark is not in the journal.
        bool completed_now = synced && left->transactions.back().status == transaction_status::pending;
        EXPECT_EQ(report.completed, completed_now);
        EXPECT_FALSE(report.left_interrupted);
        EXPECT_EQ(report.rewritten, completed_now ? std::vector<std::uint64_t>{5} : std::vector<std::uint64_t>{});
        EXPECT_EQ(summary(folder.data().value_or("")), summary(joined(expected)));
        close_journaled(file);
        // The journal tells it in order: the commit, then the other program's change.
        std::vector<change_op> ops = journal_ops(folder);
        if (completed_now) {
            EXPECT_EQ(ops, (std::vector<change_op>{change_op::modify, change_op::import, change_op::outside}));
        }
        open_to_read();
        EXPECT_EQ(report.outside_change, !completed_now);  // recorded already, or at the next commit
        close_journaled(file);
    }
}

// ----- The undo that fails -------------------------------------------------------------------

// A commit whose data-file write fails and whose putting back fails too (its write, its sync, or
// the undone mark's sync): the failure says so, nothing more is committed, and the next start
// completes the change rather than leaving a mark that undoes it.
TEST_F(Commit, ACommitThatCannotBePutBackIsLeftForTheNextStartToComplete)
{
    // The calls of the second commit: the transaction's three writes and sync, the data file's
    // write, its sync, then the undo: the data file's sync (the added record's place cut off), the
    // undone mark's write and its sync.
    struct cut {
        int first;   // the data file's write
        int second;  // and this call of the undo
        bool and_after;
    };
    for (const cut& c : {cut{5, 6, true}, cut{5, 7, false}, cut{5, 8, false}}) {
        SCOPED_TRACE(c.second);
        folder.put_data(block(scope));
        std::remove((folder.path + "/" + journal_name()).c_str());
        open();
        ASSERT_TRUE(commit(file, change_op::modify, 1, block(scope), reason)) << reason;
        arranged = failing_calls{0, c.first, "Input/output error", false};
        arranged.also_at = c.second;
        arranged.and_after = c.and_after;
        EXPECT_FALSE(commit(file, change_op::add, 2, block(meter), reason));
        EXPECT_EQ(reason, "data file: Input/output error");
        EXPECT_TRUE(file.left_to_next_start);
        arranged = failing_calls{};
        EXPECT_FALSE(commit(file, change_op::add, 2, block(old_scope), reason));
        EXPECT_EQ(reason, commit_reason::left_to_next_start);
        reopen();
        EXPECT_TRUE(report.completed);
        EXPECT_EQ(folder.data(), block(scope) + block(meter));
        close_journaled(file);
    }
}
