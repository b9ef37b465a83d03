// The commit and recovery protocol of the data file and its journal, over the table of file calls.
#include "stores/data_file/journaled_file.h"

#include "stores/data_file/state_folder_names.h"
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

// Names the file (commit_reason::journal or ::data_file) whose call failed for reason, in front of
// it. Returns false, for the caller's return.
bool failed_in(const char* file, std::string& reason)
{
    reason = std::string(file) + ": " + reason;
    return false;
}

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
        [&](const past_record& r) {
            const record_image& image = after ? r.after : r.before;
            if (run.written && image.present)
                gather_image(f, run, image, (r.position - 1) * record_size);
        },
        reason);
    write_run(f, run);
    if (!read)
        return failed_in(commit_reason::journal, reason);
    if (!run.written) {
        reason = run.reason;
        return failed_in(commit_reason::data_file, reason);
    }
    std::uint64_t size = after ? t.after.size : t.before.size;
    return ((file_size(f) == size || files.truncate(f.data, size, reason)) && files.sync(f.data, reason)) ||
           failed_in(commit_reason::data_file, reason);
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
        f.journal, t, [&](const past_record& r) { images[r.position] = after ? r.after : r.before; }, reason);
}

// How the file stands against a transaction that a crash cut short.
struct file_against {
    bool is_before = false;              // with t's positions taken as their before images, it is what t found
    register_state now;                  // what it is now
    std::uint64_t holding_an_image = 0;  // t's positions that hold its before or its after image
    std::vector<std::uint64_t> neither;  // and those that hold neither, rewritten since, in order
};

// What t's images of one position are, as hashes: a file's image holds one of them when its hash
// (which counts its length) is the same, or when both are absent.
struct position_images {
    bool before_present = false;
    bool after_present = false;
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    bool seen = false;  // the file holds something there
    bool holds_one = false;
};

// Compares the file with t, hashing it in the same read.
bool compare_with_transaction(journaled_file& f, const journal_transaction& t, file_against& found, std::string& reason)
{
    std::unordered_map<std::uint64_t, position_images> touched;
    bool read = each_journal_record(
        f.journal, t,
        [&](const past_record& r) {
            position_images& p = touched[r.position];
            p.before_present = r.before.present;
            p.after_present = r.after.present;
            p.before = r.before.present ? record_hash(r.position, r.before.bytes, r.before.length) : 0;
            p.after = r.after.present ? record_hash(r.position, r.after.bytes, r.after.length) : 0;
        },
        reason);
    if (!read)
        return false;
    register_state state;
    std::uint64_t end = 0;
    found = file_against{};
    found.now.size = journaled_size(f);
    read = each_file_image(
        f,
        [&](std::uint64_t position, const char* bytes, std::size_t length) {
            std::uint64_t hash = record_hash(position, bytes, length);
            found.now.sum += hash;
            auto p = touched.find(position);
            if (p == touched.end()) {
                state.sum += hash;
                end = std::max(end, (position - 1) * record_size + length);
            } else {
                p->second.seen = true;
                p->second.holds_one = (p->second.before_present && p->second.before == hash) ||
                                      (p->second.after_present && p->second.after == hash);
            }
            return true;
        },
        reason);
    if (!read)
        return false;
    std::vector<std::uint64_t> rewritten;
    for (auto& [position, p] : touched) {
        if (!p.seen)
            p.holds_one = !p.before_present || !p.after_present;
        if (p.holds_one)
            ++found.holding_an_image;
        else
            rewritten.push_back(position);
    }
    // The before images' share of the state, read back from the journal.
    read = each_journal_record(
        f.journal, t,
        [&](const past_record& r) {
            if (r.before.present) {
                state.sum += record_hash(r.position, r.before.bytes, r.before.length);
                end = std::max(end, (r.position - 1) * record_size + r.before.length);
            }
        },
        reason);
    std::sort(rewritten.begin(), rewritten.end());
    found.neither = rewritten;
    found.is_before = read && state.sum == t.before.sum && end == t.before.size;
    return read;
}

// The size a transaction completed over another program's change leaves the file: the size it
// sets, where the file's size lies between the one it found and the one it sets (as far as the
// commit got); else the other program set the size, and that is kept.
std::uint64_t completed_size(const journal_transaction& t, std::uint64_t now)
{
    bool commit_got_there =
        std::min(t.before.size, t.after.size) <= now && now <= std::max(t.before.size, t.after.size);
    return commit_got_there ? t.after.size : now;
}

// Writes t's after images, but for the positions in left and those at or past size, sets the
// file's size and syncs it.
bool write_completion(journaled_file& f, const journal_transaction& t, const std::vector<std::uint64_t>& left,
                      std::uint64_t size, std::string& reason)
{
    bool written = true;
    std::string write_reason;
    bool read = each_journal_record(
        f.journal, t,
        [&](const past_record& r) {
            std::uint64_t offset = (r.position - 1) * record_size;
            if (written && r.after.present && offset < size &&
                !std::binary_search(left.begin(), left.end(), r.position))
                written = files.write_at(f.data, r.after.bytes, r.after.length, offset, write_reason);
        },
        reason);
    if (!read)
        return failed_in(commit_reason::journal, reason);
    if (!written) {
        reason = write_reason;
        return failed_in(commit_reason::data_file, reason);
    }
    return ((file_size(f) == size || files.truncate(f.data, size, reason)) && files.sync(f.data, reason)) ||
           failed_in(commit_reason::data_file, reason);
}

// Completes t over a file that another program changed after the crash: t's positions that hold
// its before image take its after image, those rewritten since are left as they are and named in
// the report, and what lies outside them is the other program's change, recorded after t. A
// read-only start completes it in the overlay its reads see instead.
bool complete_over_outside_change(journaled_file& f, journal_transaction& t, const file_against& found, bool may_write,
                                  recovery_report& report, std::string& reason)
{
    report.completed = true;
    report.outside_change = true;
    report.rewritten = found.neither;
    t.status = transaction_status::done;
    std::uint64_t size = completed_size(t, found.now.size);
    if (may_write)
        return write_completion(f, t, found.neither, size, reason) && mark_done(f, t, reason) &&
               sync_journal(f, reason);
    f.overlaid = true;
    f.overlay_size = size;
    return each_journal_record(
        f.journal, t,
        [&](const past_record& r) {
            if ((r.position - 1) * record_size < size &&
                !std::binary_search(found.neither.begin(), found.neither.end(), r.position))
                f.overlay[r.position] = r.after;
        },
        reason);
}

// Settles a transaction that a crash left neither done nor undone: completed when the file is as
// it found it, marked done when the file already holds it, completed over another program's change
// when some of its records hold its before or after image, and otherwise left alone as undone.
// A read-only start settles it in the overlay its reads see instead.
bool settle_interrupted(journaled_file& f, journal_transaction& t, bool may_write, recovery_report& report,
                        std::string& reason)
{
    file_against found;
    if (!compare_with_transaction(f, t, found, reason))
        return false;
    const register_state& now = found.now;
    if (found.is_before) {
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
    if (found.holding_an_image > 0)
        return complete_over_outside_change(f, t, found, may_write, report, reason);
    report.left_interrupted = true;
    t.status = transaction_status::undone;
    return !may_write || (append_undone(f.journal, f.journal_end, t.seq, reason) && sync_journal(f, reason));
}

// ----- Finding the journal -----------------------------------------------------------------

// Where the journals of the data file under a name lie: beside it, and in the state folder.
struct journal_places {
    std::string beside;
    std::string in_state;
};

journal_places places_of(const std::string& data_path)
{
    return {journal_beside(data_path), state_journal_path(data_path)};
}

// Whether anything is at path: a file that cannot be opened counts, so that a read of it says why.
bool anything_at(const std::string& path)
{
    storage_file file;
    std::string ignored;
    open_result opened = files.open_existing(path, false, file, ignored);
    files.close(file);
    return opened != open_result::missing;
}

// Whether a journal of this user is in the state folder at path: a state folder this user cannot
// look into (another user's home) holds none of theirs.
bool journal_in_state_folder(const std::string& path)
{
    storage_file file;
    std::string ignored;
    open_result opened = files.open_existing(path, false, file, ignored);
    files.close(file);
    return opened == open_result::opened;
}

bool has_journal(const journal_places& places)
{
    return anything_at(places.beside) || journal_in_state_folder(places.in_state);
}

// Whether the file at path is the data file of identity id (the same device and inode).
bool is_data_file(const std::string& path, const file_identity& id)
{
    storage_file file;
    file_identity found;
    std::string ignored;
    bool same = files.open_existing(path, false, file, ignored) == open_result::opened &&
                files.identity(file, found, ignored) && found.device == id.device && found.inode == id.inode;
    files.close(file);
    return same;
}

// Whether the journal at path was last left with the data file f holds, by another name that is
// gone: its last done transaction knew the file by the same device and inode, and left it as it
// is now (an inode the system gave again to a new file holds other records).
bool last_left(journaled_file& f, const std::string& path, const file_identity& id)
{
    storage_file file;
    journal_contents contents;
    std::string ignored;
    bool read =
        files.open_existing(path, false, file, ignored) == open_result::opened && read_journal(file, contents, ignored);
    files.close(file);
    auto last = std::find_if(contents.transactions.rbegin(), contents.transactions.rend(),
                             [](const journal_transaction& t) { return t.status == transaction_status::done; });
    register_state now;
    return read && last != contents.transactions.rend() && last->identity_known && last->identity.device == id.device &&
           last->identity.inode == id.inode && hash_file(f, now, ignored) && now.size == last->after.size &&
           now.sum == last->after.sum;
}

// Whether the name in folder is another name of the data file f holds (of identity id) whose
// journal is kept: beside it or in the state folder while the name is the same file (the same
// device and inode: not the change time, which a new name moves), or beside a name that is gone
// when last_left says it is the file's.
bool journaled_other_name(journaled_file& f, const std::string& folder, const std::string& name,
                          const file_identity& id, std::string& named)
{
    std::size_t suffix = std::strlen(journal_suffix);
    bool journal_name = name.size() > suffix && name.compare(name.size() - suffix, suffix, journal_suffix) == 0;
    named = path_in_folder(folder, journal_name ? name.substr(0, name.size() - suffix) : name);
    if (named == f.data_path)
        return false;
    if (!journal_name)
        return journal_in_state_folder(state_journal_path(named)) && is_data_file(named, id);
    if (anything_at(named))
        return is_data_file(named, id);
    return last_left(f, path_in_folder(folder, name), id);
}

// The places of the data file's journals when they were made under another name of the file in
// its folder: a hard link's, or the name it had before a rename. A name in another folder is not
// looked for.
bool places_under_another_name(journaled_file& f, journal_places& places)
{
    file_identity id;
    std::string ignored;
    if (!files.identity(f.data, id, ignored))
        return false;
    std::string folder = folder_of_path(f.data_path);
    std::string named;
    for (const std::string& name : names_in_folder(folder))
        if (journaled_other_name(f, folder, name, id, named)) {
            places = places_of(named);
            return true;
        }
    return false;
}

// A journal as a start reads it.
struct read_journal_file {
    std::string path;
    storage_file file;
    journal_contents contents;
};

// Opens the journal at path and reads it, each transaction told where it lies. Returns opened,
// missing, or failed with the reason (the file then closed).
open_result open_and_read(const std::string& path, read_journal_file& journal, std::string& reason)
{
    journal.path = path;
    open_result opened = files.open_existing(path, false, journal.file, reason);
    if (opened != open_result::opened)
        return opened;
    if (!read_journal(journal.file, journal.contents, reason)) {
        files.close(journal.file);
        journal.file = storage_file{};
        return open_result::failed;
    }
    for (journal_transaction& t : journal.contents.transactions)
        t.journal = journal.file;
    return open_result::opened;
}

// Whether later's history goes on from earlier's: the state earlier's last done transaction left
// is the one later's first transaction found.
bool follows(const journal_contents& later, const journal_contents& earlier)
{
    auto last_done = std::find_if(earlier.transactions.rbegin(), earlier.transactions.rend(),
                                  [](const journal_transaction& t) { return t.status == transaction_status::done; });
    if (later.transactions.empty() || last_done == earlier.transactions.rend())
        return false;
    const register_state& found = later.transactions.front().before;
    return found.size == last_done->after.size && found.sum == last_done->after.sum;
}

// Takes journal as the one the register's commits go into.
void take_as_journal(journaled_file& f, read_journal_file& journal, journal_contents& contents)
{
    f.journal = journal.file;
    f.journal_path = journal.path;
    f.journal_read = true;
    contents = std::move(journal.contents);
}

// Takes the two journals of the data file. A journal with no transaction holds nothing to lose.
// When one's history goes on from the other's, they are one history: the earlier one's
// transactions first, commits going into the later one. Otherwise the one beside the file is
// taken and the other named.
void take_two_journals(journaled_file& f, read_journal_file& beside, read_journal_file& in_state,
                       journal_contents& contents)
{
    read_journal_file* later = &beside;
    read_journal_file* earlier = &in_state;
    if (beside.contents.transactions.empty() && !in_state.contents.transactions.empty())
        std::swap(later, earlier);
    bool one_history = follows(later->contents, earlier->contents);
    if (!one_history && follows(earlier->contents, later->contents)) {
        std::swap(later, earlier);
        one_history = true;
    }
    if (earlier->contents.transactions.empty() || !one_history) {
        if (!earlier->contents.transactions.empty())
            f.other_journal_path = earlier->path;
        files.close(earlier->file);
        take_as_journal(f, *later, contents);
        return;
    }
    f.earlier_journal = earlier->file;
    f.earlier_journal_path = earlier->path;
    std::vector<journal_transaction> earlier_ones = std::move(earlier->contents.transactions);
    std::vector<scan_record> earlier_scans = std::move(earlier->contents.scans);
    take_as_journal(f, *later, contents);
    contents.transactions.insert(contents.transactions.begin(), earlier_ones.begin(), earlier_ones.end());
    contents.scans.insert(contents.scans.begin(), earlier_scans.begin(), earlier_scans.end());
    for (std::size_t i = 0; i < contents.scans.size(); ++i)
        contents.scans[i].id = i + 1;
    contents.header_damaged = contents.header_damaged || earlier->contents.header_damaged;
}

// Opens the data file's journals and reads them: beside the data file or in the state folder, or
// both, under its own name or another name of the same file (take_two_journals). A journal that
// does not exist yet is made by the first commit, beside the file; one beside it that cannot be
// read fails the start, as does one in the state folder that is the only one.
bool find_journal(journaled_file& f, journal_contents& contents, std::string& reason)
{
    journal_places places = places_of(f.data_path);
    if (!has_journal(places))
        places_under_another_name(f, places);
    read_journal_file beside;
    read_journal_file in_state;
    open_result found_beside = open_and_read(places.beside, beside, reason);
    if (found_beside == open_result::failed)
        return false;
    std::string state_reason;
    open_result found_in_state = journal_in_state_folder(places.in_state)
                                     ? open_and_read(places.in_state, in_state, state_reason)
                                     : open_result::missing;
    if (found_beside == open_result::missing && found_in_state == open_result::failed) {
        reason = state_reason;
        return false;
    }
    if (found_beside == open_result::opened && found_in_state == open_result::opened)
        take_two_journals(f, beside, in_state, contents);
    else if (found_beside == open_result::opened)
        take_as_journal(f, beside, contents);
    else if (found_in_state == open_result::opened)
        take_as_journal(f, in_state, contents);
    else
        f.journal_path = places.beside;
    // A journal in the state folder that cannot be read is named, so that its loss is not silent.
    if (found_beside == open_result::opened && found_in_state == open_result::failed)
        f.other_journal_path = places.in_state;
    return true;
}

// Numbers the transactions of two journals read as one history as one: the later journal's
// numbers, which began again at 1, go on from the earlier's last; so does the last number.
void number_as_one_history(journaled_file& f, std::vector<journal_transaction>& transactions)
{
    std::uint64_t earlier_last = 0;
    auto later = transactions.begin();
    for (; later != transactions.end() && later->journal.value == f.earlier_journal.value; ++later)
        earlier_last = std::max(earlier_last, later->seq);
    if (f.earlier_journal.value == -1 || later == transactions.end() || later->seq > earlier_last)
        return;
    for (; later != transactions.end(); ++later)
        later->seq += earlier_last;
    f.last_seq += earlier_last;
}

// Takes what the journal tells: its last transaction, what it remembers of the data file.
void take_journal(journaled_file& f, const journal_contents& contents)
{
    f.journal_end = std::max<std::uint64_t>(contents.valid_end, journal_magic_size);
    f.journal_torn = contents.torn;
    f.journal_header_damaged = contents.header_damaged;
    f.journal_headless = f.journal_read && contents.valid_end < journal_magic_size;
    f.journal_version_1 = contents.version_1;
    f.scans = contents.scans;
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

// The last transaction, when a crash left it neither done nor undone (its mark may lie in a damaged
// entry after it). An earlier one left so was settled by the commit after it, as it was read.
journal_transaction* interrupted(journal_contents& contents)
{
    auto last = std::find_if(contents.transactions.rbegin(), contents.transactions.rend(),
                             [](const journal_transaction& t) { return t.status != transaction_status::damaged; });
    if (last == contents.transactions.rend() || last->status != transaction_status::pending)
        return nullptr;
    return &*last;
}

// The damaged entries the journal holds, for the start to report.
std::vector<journal_damage> damage_in(const journal_contents& contents)
{
    std::vector<journal_damage> damaged;
    if (contents.header_damaged)
        damaged.push_back(first_line_damage);
    for (const journal_transaction& t : contents.transactions)
        if (t.status == transaction_status::damaged)
            damaged.push_back(t.damage);
    return damaged;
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
    f.journal_headless = false;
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

// Writes the first bytes of a journal found holding part of them or none (what a full disk leaves
// of a new one): it is new, and holds no trace of the file as it is, which the commit records first.
bool write_first_bytes(journaled_file& f, std::string& reason)
{
    if (!files.write_at(f.journal, journal_magic, journal_magic_size, 0, reason) ||
        !files.truncate(f.journal, journal_magic_size, reason))
        return false;
    f.journal_end = journal_magic_size;
    f.journal_headless = false;
    f.journal_torn = false;
    f.record_as_is = true;
    return true;
}

// Makes the data file and the journal ready to write, so that a commit that could not write the
// file fails before its transaction is in the journal.
bool ready_to_write(journaled_file& f, std::string& reason)
{
    if (!f.data_writable && !reopen_writable(f.data_path, f.data, f.data_writable, reason))
        return failed_in(commit_reason::data_file, reason);
    if (!f.journal_read)
        return create_journal(f, reason) || failed_in(commit_reason::journal, reason);
    if (!f.journal_writable && !reopen_writable(f.journal_path, f.journal, f.journal_writable, reason))
        return failed_in(commit_reason::journal, reason);
    if (f.journal_headless && !write_first_bytes(f, reason))
        return failed_in(commit_reason::journal, reason);
    if (f.journal_torn && !files.truncate(f.journal, f.journal_end, reason))
        return failed_in(commit_reason::journal, reason);
    f.journal_torn = false;
    return true;
}

journal_transaction next_transaction(journaled_file& f, change_op op, const register_state& before)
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
    journal_transaction t = next_transaction(f, change_op::outside, f.remembered);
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
    f.record_as_is = false;
    return true;
}

// Puts back what a failed commit wrote and syncs it, then marks it undone so that no start applies
// it. Returns false when any of that failed: the transaction is then left without its mark (a mark
// that could not be synced is cut off again), so that the next start completes it.
bool undo(journaled_file& f, const journal_transaction& t)
{
    std::string ignored;
    std::uint64_t unmarked_end = f.journal_end;
    if (!write_images(f, t, false, ignored) || !append_undone(f.journal, f.journal_end, t.seq, ignored))
        return false;
    if (sync_journal(f, ignored))
        return true;
    f.journal_end = unmarked_end;
    files.truncate(f.journal, unmarked_end, ignored);
    return false;
}

// Gathers the transaction into the journal and syncs it: its commit point.
bool write_transaction(journaled_file& f, journal_transaction& t, const record_source& source, std::string& reason)
{
    transaction_writer w;
    begin_transaction(w, f.journal, f.journal_end, t);
    auto emit = [&](const past_record& r) { add_transaction_record(w, r); };
    std::uint64_t end = 0;
    // The source's reason is its own (the records it reads, the file it imports).
    bool gathered = source(emit, reason);
    if (!gathered || !end_transaction(w, end, reason)) {
        f.journal_torn = true;  // the unfinished entry is cut off by the next commit
        if (gathered)
            failed_in(commit_reason::journal, reason);
        return false;
    }
    t.after = w.state;
    t.record_count = w.record_count;
    if (!sync_journal(f, reason)) {
        // Whether the entry reached the disk is not known: it is cut off, so that it is not.
        std::string ignored;
        files.truncate(f.journal, f.journal_end, ignored);
        files.sync(f.journal, ignored);
        return failed_in(commit_reason::journal, reason);
    }
    // The data file is written from the journal's own bytes, read back where they lie.
    t.records_offset = w.records_offset;
    t.records_end = w.records_end;
    f.journal_end = end;
    return true;
}

// ----- The files the paths name now ----------------------------------------------------------

// Whether path names the file open at file (same tells); missing when it names nothing.
open_result names_held_file(const std::string& path, storage_file file, bool& same, std::string& reason)
{
    file_identity named;
    file_identity held;
    open_result at = files.path_identity(path, named, reason);
    if (at != open_result::opened)
        return at;
    if (!files.identity(file, held, reason))
        return open_result::failed;
    same = named.device == held.device && named.inode == held.inode;
    return open_result::opened;
}

// Settles the journal's last transaction when a crash cut it short (interrupted), as settle_interrupted
// does, and takes what it left as what the journal remembers. A writing run records at once an
// outside change that the transaction was completed over, so that the journal never says the file is
// what the completed transaction left.
bool settle_cut_short(journaled_file& f, journal_contents& contents, bool may_write, recovery_report& report,
                      std::string& reason)
{
    journal_transaction* cut_short = interrupted(contents);
    if (cut_short == nullptr)
        return true;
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
    if (may_write && report.outside_change &&
        !(take_current(f, reason) && (!f.outside_pending || record_outside_change(f, reason)) &&
          sync_journal(f, reason)))
        return failed_in(commit_reason::journal, reason);
    return true;
}

// Reads the journal held again, as a start reads it: while this run held a file that was then
// replaced, the new one was free, and another program may have committed to it (its transactions
// appended to the journal, or one cut short there by a crash, which is settled now).
bool read_journal_again(journaled_file& f, std::string& reason)
{
    if (!f.journal_read)
        return true;
    journal_contents contents;
    if (!read_journal(f.journal, contents, reason))
        return failed_in(commit_reason::journal, reason);
    take_journal(f, contents);
    recovery_report settled;
    return settle_cut_short(f, contents, true, settled, reason);
}

// Takes up the file that the data file's path names now when it is another than the one held
// (another program replaced it): opened and locked in its place, and recorded by the commit as an
// outside change. A path that names nothing (the file removed or moved away) fails the commit: the
// change stays in memory for when the file is back.
bool take_up_named_data_file(journaled_file& f, std::string& reason)
{
    bool same = false;
    open_result at = names_held_file(f.data_path, f.data, same, reason);
    if (at == open_result::missing)
        reason = commit_reason::no_data_file;
    if (at != open_result::opened)
        return failed_in(commit_reason::data_file, reason);
    if (same)
        return true;
    storage_file named;
    if (files.open_existing(f.data_path, true, named, reason) != open_result::opened)
        return failed_in(commit_reason::data_file, reason);
    register_open locked = move_register_lock(f.lock, named, reason);
    bool still = false;
    if (locked == register_open::opened && names_held_file(f.data_path, named, still, reason) == open_result::opened &&
        !still)
        reason = own_reason::replaced_again_and_again;
    if (locked != register_open::opened || !still) {
        if (locked == register_open::held_elsewhere)
            reason = commit_reason::held_elsewhere;
        files.close(named);
        return failed_in(commit_reason::data_file, reason);
    }
    files.close(f.data);  // the old file's map, which records may lie in, stays until close_journaled
    f.data = named;
    f.data_writable = true;
    f.current = register_state{};
    f.current.size = file_size(f);
    f.current_known = false;
    f.remembered_identity_known = false;
    f.record_as_is = true;
    return read_journal_again(f, reason);
}

// Takes up the journal that its path names now when it is not the one held: one removed is started
// anew there by the commit (journal_renewed tells), the file as it is recorded first; another file
// put in its place is read as the journal, as a start reads it.
bool take_up_named_journal(journaled_file& f, std::string& reason)
{
    if (!f.journal_read)
        return true;  // there is none yet: the commit makes it
    bool same = false;
    open_result at = names_held_file(f.journal_path, f.journal, same, reason);
    if (at == open_result::failed)
        return failed_in(commit_reason::journal, reason);
    if (at == open_result::opened && same)
        return true;
    files.close(f.journal);
    f.journal = storage_file{};
    f.journal_read = false;
    f.journal_writable = false;
    f.record_as_is = true;
    if (at == open_result::missing) {
        f.journal_renewed = true;
        return true;
    }
    journal_contents contents;
    if (files.open_existing(f.journal_path, false, f.journal, reason) != open_result::opened ||
        !read_journal(f.journal, contents, reason))
        return failed_in(commit_reason::journal, reason);
    f.journal_read = true;
    take_journal(f, contents);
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
    report.damaged = damage_in(contents);
    if (!settle_cut_short(f, contents, may_write, report, reason))
        return false;
    // A journal that remembers nothing has nothing to tell the file apart from: a read need not
    // hash a million records (10 % of an export's samples) to learn that no outside change is
    // known.
    if (!may_write && f.remembers && !take_current(f, reason))
        return false;
    if (!may_write) {
        number_as_one_history(f, contents.transactions);
        f.transactions = std::move(contents.transactions);
    }
    report.outside_change = report.outside_change || f.outside_pending;
    report.other_journal = f.other_journal_path;
    report.partial_tail = journaled_size(f) % record_size;
    return true;
}

void close_journaled(journaled_file& f)
{
    files.unmap(f.map);
    f.map = file_map{};
    files.close(f.data);
    files.close(f.journal);
    files.close(f.earlier_journal);
    f.data = storage_file{};
    f.journal = storage_file{};
    f.earlier_journal = storage_file{};
}

std::vector<std::string> journaled_file_paths(const journaled_file& f)
{
    std::vector<std::string> paths = {f.data_path, journal_beside(f.data_path), state_journal_path(f.data_path),
                                      f.journal_path};
    for (const std::string& path : {f.earlier_journal_path, f.other_journal_path})
        if (!path.empty())
            paths.push_back(path);
    return paths;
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

bool commit_transaction(journaled_file& f, change_op op, const record_source& source, std::string& reason)
{
    if (f.left_to_next_start) {
        reason = commit_reason::left_to_next_start;
        return false;
    }
    if (!take_up_named_data_file(f, reason) || !take_up_named_journal(f, reason) || !ready_to_write(f, reason))
        return false;
    if (!take_current(f, reason))
        return failed_in(commit_reason::data_file, reason);
    // What the journal's end and memory are until this commit point: a failure before it goes back
    // there, and the entries written past it are cut off. A journal made for this commit and left
    // empty by its failure is removed.
    // The scans, which no commit changes, are set aside rather than copied: a stocktake's year of
    // them would be copied at every commit of a dialogue.
    std::vector<scan_record> scans = std::move(f.scans);
    f.scans.clear();
    journaled_file before_commit = f;
    bool journal_new = f.journal_end == journal_magic_size && f.last_seq == 0 && scans.empty();
    bool in_journal = (!f.outside_pending && !f.record_as_is) || record_outside_change(f, reason) ||
                      failed_in(commit_reason::journal, reason);
    journal_transaction t = next_transaction(f, op, f.current);
    bool committed = in_journal && write_transaction(f, t, source, reason);
    if (!committed) {
        std::string ignored;
        f = before_commit;
        f.journal_torn = !files.truncate(f.journal, f.journal_end, ignored);
        if (journal_new)
            forget_journal(f);
    }
    f.scans = std::move(scans);
    if (!committed)
        return false;
    if (f.at_commit_point)
        f.at_commit_point();
    if (!write_images(f, t, true, reason)) {
        f.left_to_next_start = !undo(f, t);
        return false;
    }
    std::string ignored;
    mark_done(f, t, ignored);  // a help to the next start only: without it, that start hashes the file
    f.current = t.after;
    f.remembered = t.after;
    f.remembers = true;
    return true;
}

bool take_up_replaced_file(journaled_file& f, bool& replaced, file_map& old_map, std::string& reason)
{
    bool same = true;
    replaced = false;
    if (f.overlaid || names_held_file(f.data_path, f.data, same, reason) != open_result::opened || same)
        return true;  // the same file, or one a commit must look at again: it says why
    if (!take_up_named_data_file(f, reason))
        return false;
    replaced = true;
    old_map = f.map;
    f.map = file_map{};
    return true;
}

bool commit_scan(journaled_file& f, scan_record& scan, std::string& reason)
{
    if (!take_up_named_journal(f, reason) || !ready_to_write(f, reason))
        return false;
    scan.time = std::max(files.clock(), f.last_time + 1);
    scan.user = files.user_name();
    std::uint64_t end = f.journal_end;
    // The first line is written with the entry and synced with it: a crash between them leaves a
    // journal that reads either way.
    bool written = (!f.journal_version_1 || files.write_at(f.journal, journal_magic, journal_magic_size, 0, reason)) &&
                   append_scan(f.journal, end, scan, reason);
    if (!written || !sync_journal(f, reason)) {
        // Whether the entry reached the disk is not known: it is cut off, so that it is not.
        std::string ignored;
        files.truncate(f.journal, f.journal_end, ignored);
        files.sync(f.journal, ignored);
        return failed_in(commit_reason::journal, reason);
    }
    f.journal_version_1 = false;
    f.journal_end = end;
    f.last_time = scan.time;
    scan.id = f.scans.size() + 1;
    f.scans.push_back(scan);
    return true;
}
