// The commit and recovery protocol of the data file and its journal, over the table of file calls.
#include "records/journaled_file.h"

#include "records/state_folder_names.h"
#include "system/output_calls.h"
#include "system/platform.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The journal's path beside the data file at data_path, where it lies and is made.
std::string journal_beside(const std::string& data_path)
{
    return data_path + journal_suffix;
}

// The journal's path for the data file at data_path in the user's state folder, where it lives
// when the data file's folder takes no new file.
std::string state_journal_path(const std::string& data_path)
{
    return user_state_folder() + "/" + state_folder_name(data_path) + journal_suffix;
}

// The data file is hashed and read in pieces of this many records.
constexpr std::size_t records_per_piece = 8192;

// ----- The data file as reads see it -------------------------------------------------------

// Hands every position's image of the file (the last one maybe partial), in order, to take.
bool each_file_image(journaled_file& f, const std::function<bool(std::uint64_t, const char*, std::size_t)>& take,
                     std::string& reason)
{
    std::vector<char> piece(records_per_piece * record_size);
    std::uint64_t size = journaled_size(f);
    std::uint64_t position = 1;
    for (std::uint64_t at = 0; at < size;) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - at));
        long got = files.read_at(f.data, piece.data(), want, at, reason);
        if (got < 0)
            return false;
        if (got == 0)
            break;  // shorter than the overlay says: the rest is what the overlay holds
        for (std::size_t done = 0; done < static_cast<std::size_t>(got); done += record_size, ++position) {
            std::size_t length = std::min<std::size_t>(record_size, static_cast<std::size_t>(got) - done);
            auto over = f.overlaid ? f.overlay.find(position) : f.overlay.end();
            bool kept = over == f.overlay.end()
                            ? take(position, piece.data() + done, length)
                            : !over->second.present || take(position, over->second.bytes, over->second.length);
            if (!kept)
                return true;
        }
        at += static_cast<std::uint64_t>(got);
    }
    // Positions the overlay adds past the file's end.
    for (std::uint64_t p = position; f.overlaid && (p - 1) * record_size < size; ++p) {
        auto over = f.overlay.find(p);
        if (over != f.overlay.end() && over->second.present && !take(p, over->second.bytes, over->second.length))
            return true;
    }
    return true;
}

bool hash_file(journaled_file& f, register_state& state, std::string& reason)
{
    register_state hashed;
    hashed.size = journaled_size(f);
    bool read = each_file_image(
        f,
        [&](std::uint64_t position, const char* bytes, std::size_t length) {
            hashed.sum += record_hash(position, bytes, length);
            return true;
        },
        reason);
    state = hashed;
    return read;
}

std::uint64_t file_size(journaled_file& f)
{
    file_identity id;
    std::string ignored;
    return files.identity(f.data, id, ignored) ? id.size : 0;
}

// ----- Writing images into the data file -----------------------------------------------------

// Images of adjacent records are gathered and written with one call of at most this many bytes:
// a write for each record made an import --replace of a million devices spend 1.1 s of its 2.2 s
// in the kernel (bench/README.md); now it makes some 215 writes, the journal's and the data
// file's. A piece as large as the journal writer's keeps the memory bounded.
constexpr std::size_t data_write_piece = 1 << 20;

// Images gathered for one write: bytes that lie back to back in the data file from offset on.
struct image_run {
    std::string bytes;
    std::uint64_t offset = 0;
    bool written = true;  // every write so far succeeded; after a failure nothing more is written
    std::string reason;
};

// Writes the gathered images, if any, and empties the run. They go on to the disk while the
// next are gathered, as the journal's do.
void write_run(journaled_file& f, image_run& run)
{
    if (run.written && !run.bytes.empty()) {
        run.written = files.write_at(f.data, run.bytes.data(), run.bytes.size(), run.offset, run.reason);
        if (run.written)
            files.start_writeback(f.data, run.offset, run.bytes.size());
    }
    run.bytes.clear();
}

// Gathers the image at offset, writing what was gathered first when the image does not follow it
// or the piece is full: the images reach the file in the transaction's order.
void gather_image(journaled_file& f, image_run& run, const record_image& image, std::uint64_t offset)
{
    if (!run.bytes.empty() &&
        (run.offset + run.bytes.size() != offset || run.bytes.size() + image.length > data_write_piece))
        write_run(f, run);
    if (run.bytes.empty())
        run.offset = offset;
    run.bytes.append(image.bytes, image.length);
}

// Writes each record's after image (or before image, to put a transaction back) where it lies,
// sets the file's size and syncs it.
bool write_images(journaled_file& f, const journal_transaction& t, bool after, std::string& reason)
{
    image_run run;
    bool read = each_journal_record(
        f.journal, t,
        [&](const journal_record& r) {
            const record_image& image = after ? r.after : r.before;
            if (run.written && image.present)
                gather_image(f, run, image, (r.position - 1) * record_size);
        },
        reason);
    write_run(f, run);
    if (!read)
        return false;
    if (!run.written) {
        reason = run.reason;
        return false;
    }
    std::uint64_t size = after ? t.after.size : t.before.size;
    return (file_size(f) == size || files.truncate(f.data, size, reason)) && files.sync(f.data, reason);
}

bool sync_journal(journaled_file& f, std::string& reason)
{
    return files.sync(f.journal, reason);
}

// Marks t done, with what the data file is now, so a start can trust the file without hashing it.
bool mark_done(journaled_file& f, const journal_transaction& t, std::string& reason)
{
    file_identity id;
    return files.identity(f.data, id, reason) && append_done(f.journal, f.journal_end, t.seq, id, reason);
}

// ----- Recovery ----------------------------------------------------------------------------

// The before or the after images of t's records, by position.
bool images_of(journaled_file& f, const journal_transaction& t, bool after,
               std::unordered_map<std::uint64_t, record_image>& images, std::string& reason)
{
    return each_journal_record(
        f.journal, t, [&](const journal_record& r) { images[r.position] = after ? r.after : r.before; }, reason);
}

// Whether the file, with t's positions taken as their before images, is what t found; and what
// the file is now, hashed in the same read.
bool file_is_before(journaled_file& f, const journal_transaction& t, bool& is_before, register_state& now,
                    std::string& reason)
{
    std::unordered_map<std::uint64_t, record_image> before;
    if (!images_of(f, t, false, before, reason))
        return false;
    register_state state;
    std::uint64_t end = 0;
    now = register_state{};
    now.size = journaled_size(f);
    bool read = each_file_image(
        f,
        [&](std::uint64_t position, const char* bytes, std::size_t length) {
            std::uint64_t hash = record_hash(position, bytes, length);
            now.sum += hash;
            if (before.count(position) == 0) {
                state.sum += hash;
                end = std::max(end, (position - 1) * record_size + length);
            }
            return true;
        },
        reason);
    if (!read)
        return false;
    for (const auto& [position, image] : before)
        if (image.present) {
            state.sum += record_hash(position, image.bytes, image.length);
            end = std::max(end, (position - 1) * record_size + image.length);
        }
    is_before = state.sum == t.before.sum && end == t.before.size;
    return true;
}

// Settles a transaction that a crash left neither done nor undone: completed when the file is as
// it found it, marked done when the file already holds it, and otherwise left alone as undone.
// A read-only start settles it in the overlay its reads see instead.
bool settle_interrupted(journaled_file& f, journal_transaction& t, bool may_write, recovery_report& report,
                        std::string& reason)
{
    bool is_before = false;
    register_state now;
    if (!file_is_before(f, t, is_before, now, reason))
        return false;
    if (is_before) {
        report.completed = true;
        t.status = transaction_status::done;
        if (!may_write) {
            f.overlaid = true;
            f.overlay_size = t.after.size;
            return images_of(f, t, true, f.overlay, reason);
        }
        return write_images(f, t, true, reason) && mark_done(f, t, reason) && sync_journal(f, reason);
    }
    if (now.sum == t.after.sum && now.size == t.after.size) {
        t.status = transaction_status::done;
        return !may_write || mark_done(f, t, reason);
    }
    report.left_interrupted = true;
    t.status = transaction_status::undone;
    return !may_write || (append_undone(f.journal, f.journal_end, t.seq, reason) && sync_journal(f, reason));
}

// Opens the journal at the path it lies at, beside the data file or in the state folder, and
// reads it. A journal that does not exist yet is made by the first commit, beside the file.
bool find_journal(journaled_file& f, journal_contents& contents, std::string& reason)
{
    std::string beside = journal_beside(f.data_path);
    std::string in_state = state_journal_path(f.data_path);
    open_result found = files.open_existing(beside, false, f.journal, reason);
    if (found == open_result::failed)
        return false;
    // A state folder this user cannot look into (another user's home) holds no journal of theirs.
    if (found == open_result::missing &&
        files.open_existing(in_state, false, f.journal, reason) != open_result::opened) {
        f.journal_path = beside;
        return true;
    }
    f.journal_path = found == open_result::opened ? beside : in_state;
    f.journal_read = true;
    return read_journal(f.journal, contents, reason);
}

// Takes what the journal tells: its last transaction, what it remembers of the data file.
void take_journal(journaled_file& f, const journal_contents& contents)
{
    f.journal_end = std::max<std::uint64_t>(contents.valid_end, journal_magic_size);
    f.journal_torn = contents.torn;
    for (const journal_transaction& t : contents.transactions) {
        f.last_seq = std::max(f.last_seq, t.seq);
        f.last_time = std::max(f.last_time, t.time);
        if (t.status == transaction_status::done) {
            f.remembers = true;
            f.remembered = t.after;
            f.remembered_identity_known = t.identity_known;
            f.remembered_identity = t.identity;
        }
    }
}

// The last transaction, when a crash left it neither done nor undone. An earlier one left so
// was superseded: a commit after it found the file as it was.
journal_transaction* interrupted(journal_contents& contents)
{
    if (contents.transactions.empty() || contents.transactions.back().status != transaction_status::pending)
        return nullptr;
    return &contents.transactions.back();
}

// What the data file is now: what the journal remembers when the file has not moved since the last
// transaction marked it, else its hash.
bool take_current(journaled_file& f, std::string& reason)
{
    if (f.current_known)
        return true;
    file_identity now;
    const file_identity& then = f.remembered_identity;
    if (!f.overlaid && f.remembered_identity_known && files.identity(f.data, now, reason) &&
        now.device == then.device && now.inode == then.inode && now.change_time == then.change_time &&
        now.size == then.size) {
        f.current = f.remembered;
    } else if (!hash_file(f, f.current, reason)) {
        return false;
    }
    f.current_known = true;
    f.outside_pending = f.remembers && (f.current.sum != f.remembered.sum || f.current.size != f.remembered.size);
    if (f.outside_pending) {
        file_identity id;
        f.outside_seen = files.identity(f.data, id, reason) ? id.change_time / 1000 : files.clock();
    }
    return true;
}

// Opens the file at path again for reading and writing, in the place of file, open for reading.
bool reopen_writable(const std::string& path, storage_file& file, bool& writable, std::string& reason)
{
    storage_file reopened;
    if (files.open_existing(path, true, reopened, reason) != open_result::opened)
        return false;
    files.close(file);
    file = reopened;
    writable = true;
    return true;
}

// ----- Committing --------------------------------------------------------------------------

// Creates the journal: beside the data file, or in the user's state folder where the folder
// takes no new file. Its first bytes name it.
bool create_journal(journaled_file& f, std::string& reason)
{
    std::string beside_reason;
    if (!files.open_or_create_like(f.journal_path, f.data_path, f.journal, beside_reason)) {
        std::string in_state = state_journal_path(f.data_path);
        if (!files.make_folders(folder_of_path(in_state), reason) ||
            !files.open_or_create_like(in_state, f.data_path, f.journal, reason)) {
            reason = beside_reason;
            return false;
        }
        f.journal_path = in_state;
    }
    f.journal_read = true;
    f.journal_writable = true;
    f.journal_torn = false;
    f.journal_end = journal_magic_size;
    // The journal's name lasts a crash as its first transaction does, which the commit syncs.
    sync_folder(folder_of_path(f.journal_path));
    return files.write_at(f.journal, journal_magic, journal_magic_size, 0, reason);
}

// Removes a journal that holds no transaction, so that a register whose first commit failed is as
// it was before it.
void forget_journal(journaled_file& f)
{
    std::string ignored;
    files.close(f.journal);
    f.journal = storage_file{};
    if (files.remove(f.journal_path, ignored)) {
        f.journal_read = false;
        f.journal_writable = false;
        f.journal_path = journal_beside(f.data_path);
    }
}

// Makes the data file and the journal ready to write, so that a commit that could not write the
// file fails before its transaction is in the journal.
bool ready_to_write(journaled_file& f, std::string& reason)
{
    if (!f.data_writable && !reopen_writable(f.data_path, f.data, f.data_writable, reason))
        return false;
    if (!f.journal_read)
        return create_journal(f, reason);
    if (!f.journal_writable && !reopen_writable(f.journal_path, f.journal, f.journal_writable, reason))
        return false;
    if (f.journal_torn && !files.truncate(f.journal, f.journal_end, reason))
        return false;
    f.journal_torn = false;
    return true;
}

journal_transaction next_transaction(journaled_file& f, journal_op op, const register_state& before)
{
    journal_transaction t;
    t.seq = ++f.last_seq;
    t.time = std::max(files.clock(), f.last_time + 1);
    f.last_time = t.time;
    t.op = op;
    t.user = files.user_name();
    t.before = before;
    return t;
}

// Appends a transaction that records the outside change found at the start, done at once: the
// file is already what it left.
bool record_outside_change(journaled_file& f, std::string& reason)
{
    journal_transaction t = next_transaction(f, journal_op::outside, f.remembered);
    transaction_writer w;
    begin_transaction(w, f.journal, f.journal_end, t);
    w.state = f.current;  // what another program made, not a sum of records given here
    std::uint64_t end = 0;
    if (!end_transaction(w, end, reason))
        return false;
    f.journal_end = end;
    if (!mark_done(f, t, reason))
        return false;
    f.remembered = f.current;
    f.remembers = true;
    f.outside_pending = false;
    return true;
}

// Puts back what a failed commit wrote, then marks it undone so that no start applies it.
void undo(journaled_file& f, const journal_transaction& t)
{
    std::string ignored;
    write_images(f, t, false, ignored);
    if (append_undone(f.journal, f.journal_end, t.seq, ignored))
        sync_journal(f, ignored);
}

// Gathers the transaction into the journal and syncs it: its commit point.
bool write_transaction(journaled_file& f, journal_transaction& t, const record_source& source, std::string& reason)
{
    transaction_writer w;
    begin_transaction(w, f.journal, f.journal_end, t);
    auto emit = [&](const journal_record& r) { add_transaction_record(w, r); };
    std::uint64_t end = 0;
    if (!source(emit, reason) || !end_transaction(w, end, reason)) {
        f.journal_torn = true;  // the unfinished entry is cut off by the next commit
        return false;
    }
    t.after = w.state;
    t.record_count = w.record_count;
    if (!sync_journal(f, reason)) {
        // Whether the entry reached the disk is not known: it is cut off, so that it is not.
        std::string ignored;
        files.truncate(f.journal, f.journal_end, ignored);
        files.sync(f.journal, ignored);
        return false;
    }
    // The data file is written from the journal's own bytes, read back where they lie.
    t.records_offset = w.records_offset;
    t.records_end = w.records_end;
    f.journal_end = end;
    return true;
}

}  // namespace

std::uint64_t journaled_size(const journaled_file& f)
{
    if (f.overlaid)
        return f.overlay_size;
    return f.current.size;
}

bool open_journaled(const std::string& data_path, bool may_write, journaled_file& f, recovery_report& report,
                    std::string& reason)
{
    f = journaled_file{};
    report = recovery_report{};
    f.data_path = data_path;
    if (files.open_existing(data_path, false, f.data, reason) != open_result::opened)
        return false;
    f.current.size = file_size(f);
    journal_contents contents;
    if (!find_journal(f, contents, reason))
        return false;
    take_journal(f, contents);
    journal_transaction* cut_short = interrupted(contents);
    if (cut_short != nullptr) {
        if (may_write && !ready_to_write(f, reason))
            return false;
        if (!settle_interrupted(f, *cut_short, may_write, report, reason))
            return false;
        if (cut_short->status == transaction_status::done) {
            f.remembers = true;
            f.remembered = cut_short->after;
            f.remembered_identity_known = false;  // the file is hashed once more, to be sure
        }
        f.current.size = f.overlaid ? f.overlay_size : file_size(f);
    }
    // A journal that remembers nothing has nothing to tell the file apart from: a read need not
    // hash a million records (10 % of an export's samples) to learn that no outside change is
    // known.
    if (!may_write && f.remembers && !take_current(f, reason))
        return false;
    if (!may_write)
        f.transactions = std::move(contents.transactions);
    report.outside_change = f.outside_pending;
    report.partial_tail = journaled_size(f) % record_size;
    return true;
}

void close_journaled(journaled_file& f)
{
    files.unmap(f.map);
    f.map = file_map{};
    files.close(f.data);
    files.close(f.journal);
    f.data = storage_file{};
    f.journal = storage_file{};
}

bool read_images(journaled_file& f, std::uint64_t first, std::size_t count, std::vector<record_image>& images,
                 std::string& reason)
{
    images.assign(count, record_image{});
    std::uint64_t offset = (first - 1) * record_size;
    std::uint64_t size = journaled_size(f);
    std::vector<char> bytes(count * record_size);
    long got = 0;
    if (offset < size) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), size - offset));
        got = files.read_at(f.data, bytes.data(), want, offset, reason);
        if (got < 0)
            return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        auto over = f.overlaid ? f.overlay.find(first + i) : f.overlay.end();
        if (over != f.overlay.end()) {
            images[i] = over->second;
            continue;
        }
        std::size_t at = i * record_size;
        if (at >= static_cast<std::size_t>(got))
            continue;
        images[i].present = true;
        images[i].length =
            static_cast<std::uint8_t>(std::min<std::size_t>(record_size, static_cast<std::size_t>(got) - at));
        std::memcpy(images[i].bytes, bytes.data() + at, images[i].length);
    }
    return true;
}

bool read_image(journaled_file& f, std::uint64_t position, record_image& image, std::string& reason)
{
    std::vector<record_image> one;
    if (!read_images(f, position, 1, one, reason))
        return false;
    image = one[0];
    return true;
}

bool read_each_journaled(journaled_file& f, const std::function<bool(const char* record)>& take, std::string& reason)
{
    return each_file_image(
        f, [&](std::uint64_t, const char* bytes, std::size_t length) { return length < record_size || take(bytes); },
        reason);
}

bool map_records(journaled_file& f, const char*& first, std::uint64_t& count, std::string& reason)
{
    if (f.overlaid) {
        reason = "the file is read through the journal";
        return false;
    }
    std::uint64_t whole = journaled_size(f) / record_size * record_size;
    if (f.map.length == 0 && !files.map_read_only(f.data, whole, f.map, reason))
        return false;
    first = f.map.bytes;
    count = f.map.size / record_size;
    return true;
}

bool commit_transaction(journaled_file& f, journal_op op, const record_source& source, std::string& reason)
{
    if (!ready_to_write(f, reason) || !take_current(f, reason))
        return false;
    // What the journal's end and memory are until this commit point: a failure before it goes back
    // there, and the entries written past it are cut off. A journal made for this commit and left
    // empty by its failure is removed.
    journaled_file before_commit = f;
    bool journal_new = f.journal_end == journal_magic_size && f.last_seq == 0;
    bool in_journal = (!f.outside_pending || record_outside_change(f, reason));
    journal_transaction t = next_transaction(f, op, f.current);
    if (!in_journal || !write_transaction(f, t, source, reason)) {
        std::string ignored;
        f = before_commit;
        f.journal_torn = !files.truncate(f.journal, f.journal_end, ignored);
        if (journal_new)
            forget_journal(f);
        return false;
    }
    if (!write_images(f, t, true, reason)) {
        undo(f, t);
        return false;
    }
    std::string ignored;
    mark_done(f, t, ignored);  // a help to the next start only: without it, that start hashes the file
    f.current = t.after;
    f.remembered = t.after;
    f.remembers = true;
    return true;
}
