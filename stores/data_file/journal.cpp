// The journal's bytes: writing its entries and reading them back.
#include "stores/data_file/journal.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::uint8_t no_image = 255;
constexpr std::size_t entry_head_size = 1 + 8;  // kind, body length
constexpr std::size_t checksum_size = 8;
constexpr std::size_t trailer_size = 8 * 3;  // record count, state after
constexpr std::size_t done_body_size = 8 * 5;
constexpr std::size_t undone_body_size = 8;

// ----- Hashing ----------------------------------------------------------------------------

std::uint64_t mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// A 64-bit hash of size bytes, chained from seed: a word at a time, every word mixed in.
std::uint64_t hash_bytes(const char* bytes, std::size_t size, std::uint64_t seed)
{
    std::uint64_t h = mix(seed ^ (size * 0x9E3779B97F4A7C15ULL));
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        h = (h ^ mix(word + 0x9E3779B97F4A7C15ULL)) * 0x100000001b3ULL;
    }
    std::uint64_t last = 0;
    std::memcpy(&last, bytes + at, size - at);
    return mix(h ^ mix(last ^ (size - at)));
}

// ----- Little-endian numbers --------------------------------------------------------------

void put_number(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t get_number(const char* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    return value;
}

// A cursor over bytes read from the journal; reading past the end marks it failed.
struct cursor {
    const char* at;
    const char* end;
    bool failed = false;

    bool has(std::size_t size) { return !failed && static_cast<std::size_t>(end - at) >= size; }
};

std::uint64_t take_number(cursor& c, int bytes)
{
    if (!c.has(static_cast<std::size_t>(bytes))) {
        c.failed = true;
        return 0;
    }
    std::uint64_t value = get_number(c.at, bytes);
    c.at += bytes;
    return value;
}

// Appends image as a transaction's entry holds it: its length (no_image for none), its bytes.
void put_entry_image(std::string& out, const record_image& image)
{
    if (!image.present) {
        out += static_cast<char>(no_image);
        return;
    }
    out += static_cast<char>(image.length);
    out.append(image.bytes, image.length);
}

// Reads an image as put_entry_image wrote it, at the cursor; one longer than a record or than the
// bytes left marks the cursor failed.
void take_entry_image(cursor& c, record_image& image)
{
    std::uint64_t length = take_number(c, 1);
    image.present = !c.failed && length != no_image;
    image.length = 0;
    if (!image.present)
        return;
    if (length > record_size || !c.has(length)) {
        c.failed = true;
        return;
    }
    image.length = static_cast<std::uint8_t>(length);
    std::memcpy(image.bytes, c.at, length);
    c.at += length;
}

void put_record(std::string& out, const past_record& r)
{
    put_number(out, r.position, 8);
    put_entry_image(out, r.before);
    put_entry_image(out, r.after);
}

bool take_record(cursor& c, past_record& r)
{
    r.position = take_number(c, 8);
    take_entry_image(c, r.before);
    take_entry_image(c, r.after);
    return !c.failed;
}

// The hash of one image at its position, as the state's sum counts it: nothing when absent.
std::uint64_t image_hash(std::uint64_t position, const record_image& image)
{
    return image.present ? record_hash(position, image.bytes, image.length) : 0;
}

// ----- Reading the file ---------------------------------------------------------------------

// Reads the whole journal open at file into bytes.
bool read_whole_journal(storage_file file, std::string& bytes, std::string& reason)
{
    file_identity id;
    if (!files.identity(file, id, reason))
        return false;
    bytes.resize(static_cast<std::size_t>(id.size));
    long got = files.read_at(file, &bytes[0], bytes.size(), 0, reason);
    if (got < 0)
        return false;
    bytes.resize(static_cast<std::size_t>(got));  // fewer only where the file was cut meanwhile
    return true;
}

// Reads the header and records of the T body at c into t, checking the chained checksum.
bool parse_transaction(cursor c, std::uint64_t body_offset, journal_transaction& t, std::uint64_t& checksum)
{
    const char* body = c.at;
    t.seq = take_number(c, 8);
    t.time = static_cast<std::int64_t>(take_number(c, 8));
    t.op = static_cast<change_op>(take_number(c, 1));
    std::uint64_t user_length = take_number(c, 2);
    if (!c.has(user_length))
        return false;
    t.user.assign(c.at, user_length);
    c.at += user_length;
    t.before.size = take_number(c, 8);
    t.before.sum = take_number(c, 8);
    if (c.failed || static_cast<std::size_t>(c.end - c.at) < trailer_size)
        return false;
    checksum = hash_bytes(body, static_cast<std::size_t>(c.at - body), checksum);
    t.records_offset = body_offset + static_cast<std::uint64_t>(c.at - body);
    const char* records_end = c.end - trailer_size;
    cursor records{c.at, records_end};
    std::uint64_t count = 0;
    while (records.at < records_end) {
        const char* start = records.at;
        past_record r;
        if (!take_record(records, r))
            return false;
        checksum = hash_bytes(start, static_cast<std::size_t>(records.at - start), checksum);
        ++count;
    }
    t.records_end = body_offset + static_cast<std::uint64_t>(records_end - body);
    cursor trailer{records_end, c.end};
    t.record_count = take_number(trailer, 8);
    t.after.size = take_number(trailer, 8);
    t.after.sum = take_number(trailer, 8);
    checksum = hash_bytes(records_end, trailer_size, checksum);
    return t.record_count == count;
}

journal_transaction* find_transaction(journal_contents& contents, std::uint64_t seq)
{
    for (auto it = contents.transactions.rbegin(); it != contents.transactions.rend(); ++it)
        if (it->seq == seq)
            return &*it;
    return nullptr;
}

// Reads the S body at c into scan. Returns false when it is not one.
bool parse_scan(cursor c, scan_record& scan)
{
    scan.time = static_cast<std::int64_t>(take_number(c, 8));
    std::uint64_t user_length = take_number(c, 2);
    if (!c.has(user_length))
        return false;
    scan.user.assign(c.at, user_length);
    c.at += user_length;
    std::uint64_t number_length = take_number(c, 1);
    if (number_length >= place_of(field::num).capacity || !c.has(number_length))
        return false;
    scan.number.assign(c.at, number_length);
    c.at += number_length;
    std::uint64_t count = take_number(c, 4);
    if (c.failed || static_cast<std::uint64_t>(c.end - c.at) != count * 8)
        return false;
    scan.positions.clear();
    for (std::uint64_t i = 0; i < count; ++i)
        scan.positions.push_back(take_number(c, 8));
    return true;
}

// An entry as the journal holds it, whole and its checksum right.
struct entry_read {
    char kind = 0;
    cursor body{nullptr, nullptr};
    const char* end = nullptr;  // just past its checksum
    journal_transaction t;      // a T's transaction
    scan_record scan;           // an S's scan
};

// Whether the byte may begin an entry.
bool is_entry_kind(char kind)
{
    return kind == 'T' || kind == 'D' || kind == 'U' || kind == 'S';
}

// Reads the entry at c, offset bytes into the journal. Returns false when it is torn, damaged or
// no entry.
bool read_entry(cursor c, std::uint64_t offset, entry_read& e)
{
    const char* entry = c.at;
    e.kind = c.has(1) ? *c.at : 0;
    if (!is_entry_kind(e.kind))
        return false;
    c.at += 1;
    std::uint64_t length = take_number(c, 8);
    if (c.failed || length > static_cast<std::uint64_t>(c.end - c.at) ||
        static_cast<std::uint64_t>(c.end - c.at) - length < checksum_size)
        return false;
    e.body = cursor{c.at, c.at + length};
    std::uint64_t checksum = 0;
    if (e.kind == 'T') {
        if (!parse_transaction(e.body, offset + entry_head_size, e.t, checksum))
            return false;
    } else if ((e.kind == 'D' && length == done_body_size) || (e.kind == 'U' && length == undone_body_size) ||
               (e.kind == 'S' && parse_scan(e.body, e.scan))) {
        checksum = hash_bytes(e.body.at, length, checksum);
    } else {
        return false;
    }
    // The body is hashed first and the head after it, as the writer learns the length last.
    if (get_number(e.body.end, 8) != hash_bytes(entry, entry_head_size, checksum))
        return false;
    e.end = e.body.end + checksum_size;
    return true;
}

// Takes the entry read into contents.
void take_entry(entry_read& e, journal_contents& contents)
{
    if (e.kind == 'T') {
        contents.transactions.push_back(std::move(e.t));
        return;
    }
    if (e.kind == 'S') {
        e.scan.id = contents.scans.size() + 1;
        contents.scans.push_back(std::move(e.scan));
        return;
    }
    cursor body = e.body;
    journal_transaction* known = find_transaction(contents, take_number(body, 8));
    if (known == nullptr)
        return;  // of a transaction cut off before it, or damaged: nothing to mark
    if (e.kind == 'U') {
        known->status = transaction_status::undone;
        return;
    }
    known->status = transaction_status::done;
    known->identity_known = true;
    known->identity.device = take_number(body, 8);
    known->identity.inode = take_number(body, 8);
    known->identity.change_time = static_cast<std::int64_t>(take_number(body, 8));
    known->identity.size = take_number(body, 8);
}

// The first place after from where a valid entry begins, or null when none does: the bytes
// before it are then a torn tail.
const char* next_valid_entry(const char* from, const char* end, const char* journal_start)
{
    entry_read e;
    for (const char* at = from; at < end; ++at) {
        // Most bytes start no entry: a crash's torn tail of a large import is scanned to its end.
        if (!is_entry_kind(*at))
            continue;
        if (read_entry(cursor{at, end}, static_cast<std::uint64_t>(at - journal_start), e))
            return at;
    }
    return nullptr;
}

// The place a damaged entry holds among the transactions.
journal_transaction damaged_place(const journal_damage& damage)
{
    journal_transaction t;
    t.status = transaction_status::damaged;
    t.damage = damage;
    return t;
}

// Gives each damaged entry the time of the transaction after it, or before it when none follows.
void time_damaged_places(std::vector<journal_transaction>& transactions)
{
    std::int64_t before = 0;
    for (journal_transaction& t : transactions)
        if (t.status == transaction_status::damaged)
            t.time = before;
        else
            before = t.time;
    const journal_transaction* after = nullptr;
    for (auto it = transactions.rbegin(); it != transactions.rend(); ++it)
        if (it->status != transaction_status::damaged)
            after = &*it;
        else if (after != nullptr)
            it->time = after->time;
}

// Settles each transaction left neither done nor undone that a later one follows: the later
// commit found the file as it left it (done), or as it found it (undone). Its mark may have been
// lost in a damaged entry.
void settle_superseded(std::vector<journal_transaction>& transactions)
{
    const journal_transaction* later = nullptr;
    for (auto it = transactions.rbegin(); it != transactions.rend(); ++it) {
        if (it->status == transaction_status::damaged)
            continue;
        if (it->status == transaction_status::pending && later != nullptr)
            it->status = later->before.size == it->after.size && later->before.sum == it->after.sum
                             ? transaction_status::done
                             : transaction_status::undone;
        later = &*it;
    }
}

// Whether the journal's bytes begin as a journal: with journal_magic, or with a first line damaged
// (a byte flipped on the disk) followed by the entries at c. Entries that begin further on are a
// journal whose first entry was damaged with its first line: c moves to them. A file with no valid
// entry after other first bytes is another program's.
bool starts_as_journal(const std::string& bytes, cursor& c, journal_contents& contents)
{
    if (bytes.compare(0, journal_magic_size, journal_magic) == 0)
        return true;
    if (bytes.compare(0, journal_magic_size, journal_magic_v1) == 0) {
        contents.version_1 = true;
        return true;
    }
    const char* start = bytes.data();
    entry_read e;
    bool entry_follows = bytes.size() > journal_magic_size && read_entry(c, journal_magic_size, e);
    const char* next = entry_follows ? c.at : next_valid_entry(c.at, c.end, start);
    if (next == nullptr)
        return false;
    contents.header_damaged = true;
    if (next != c.at) {
        journal_damage damage{1, journal_magic_size, static_cast<std::uint64_t>(next - c.at)};
        contents.transactions.push_back(damaged_place(damage));
        c.at = next;
    }
    return true;
}

// Writes the entry of kind with body at end, its checksum after it.
bool append_entry(storage_file file, std::uint64_t& end, char kind, const std::string& body, std::string& reason)
{
    std::string entry(1, kind);
    put_number(entry, body.size(), 8);
    std::uint64_t checksum = hash_bytes(entry.data(), entry_head_size, hash_bytes(body.data(), body.size(), 0));
    entry += body;
    put_number(entry, checksum, 8);
    if (!files.write_at(file, entry.data(), entry.size(), end, reason))
        return false;
    end += entry.size();
    return true;
}

// Writes what the transaction gathered, once there is enough of it or at its end.
// Its bytes go on to the disk while the rest is gathered: the sync of a million records' entry
// waited 0.12 s for them when they went only then (bench/README.md).
void write_pending(transaction_writer& w)
{
    if (w.failed || w.pending.empty())
        return;
    w.failed = !files.write_at(w.file, w.pending.data(), w.pending.size(), w.start + w.written, w.reason);
    if (!w.failed)
        files.start_writeback(w.file, w.start + w.written, w.pending.size());
    w.written += w.pending.size();
    w.pending.clear();
}

constexpr std::size_t writer_piece = 1 << 20;

// The most bytes one record takes in a T body: its position and both images with their lengths.
constexpr std::size_t record_entry_room = 8 + 2 * (1 + record_size);

}  // namespace

std::uint64_t record_hash(std::uint64_t position, const char* bytes, std::size_t length)
{
    // Each word multiplied apart and the products summed, then mixed once: a start that must hash
    // a whole register reads a million records through it.
    std::uint64_t h = (position + 1) * 0x9E3779B97F4A7C15ULL ^ length;
    std::size_t at = 0;
    for (std::uint64_t i = 1; at + 8 <= length; at += 8, ++i) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        std::uint64_t x = (word ^ (i * 0xD6E8FEB86659FD93ULL)) * 0xbf58476d1ce4e5b9ULL;
        h += x ^ (x >> 31);
    }
    std::uint64_t last = 0;
    std::memcpy(&last, bytes + at, length - at);
    return mix(h ^ mix(last + 0x94d049bb133111ebULL));
}

bool read_journal(storage_file file, journal_contents& contents, std::string& reason)
{
    contents = journal_contents{};
    std::string bytes;
    if (!read_whole_journal(file, bytes, reason))
        return false;
    // A journal cut short while its first bytes were written holds nothing yet.
    if (bytes.size() < journal_magic_size && (std::string(journal_magic).compare(0, bytes.size(), bytes) == 0 ||
                                              std::string(journal_magic_v1).compare(0, bytes.size(), bytes) == 0)) {
        contents.torn = !bytes.empty();
        return true;
    }
    const char* start = bytes.data();
    cursor c{start + journal_magic_size, start + bytes.size()};
    if (!starts_as_journal(bytes, c, contents)) {
        reason = journal_reason::not_a_journal;
        return false;
    }
    std::uint64_t entries = contents.transactions.size();  // a first entry damaged with the first line
    while (c.at < c.end) {
        entry_read e;
        if (read_entry(c, static_cast<std::uint64_t>(c.at - start), e)) {
            take_entry(e, contents);
            c.at = e.end;
            ++entries;
            continue;
        }
        const char* next = next_valid_entry(c.at + 1, c.end, start);
        if (next == nullptr)
            break;
        journal_damage damage{++entries, static_cast<std::uint64_t>(c.at - start),
                              static_cast<std::uint64_t>(next - c.at)};
        contents.transactions.push_back(damaged_place(damage));
        c.at = next;
    }
    contents.valid_end = static_cast<std::uint64_t>(c.at - start);
    contents.torn = c.at < c.end;
    time_damaged_places(contents.transactions);
    settle_superseded(contents.transactions);
    return true;
}

bool each_journal_record(storage_file file, const journal_transaction& t,
                         const std::function<void(const past_record&)>& visit, std::string& reason)
{
    // One buffer for every piece, as large as the records need up to a piece, never filled again
    // before it is read into: a million records' pieces zeroed each time took 115 MB of stores
    // more, and a commit of one record needs no megabyte.
    std::size_t span =
        static_cast<std::size_t>(std::min<std::uint64_t>(writer_piece, t.records_end - t.records_offset));
    std::vector<char> piece(span + record_entry_room);
    std::uint64_t at = t.records_offset;
    std::size_t kept = 0;  // bytes of a record that the previous piece cut, at the buffer's start
    while (at < t.records_end) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(writer_piece, t.records_end - at));
        long got = files.read_at(file, piece.data() + kept, want, at, reason);
        if (got <= 0) {
            if (got == 0)
                reason = journal_reason::ends_early;
            return false;
        }
        at += static_cast<std::uint64_t>(got);
        cursor c{piece.data(), piece.data() + kept + static_cast<std::size_t>(got)};
        for (;;) {
            const char* start = c.at;
            past_record r;
            if (c.at == c.end || !take_record(c, r)) {
                kept = static_cast<std::size_t>(c.end - start);
                std::memmove(piece.data(), start, kept);
                break;
            }
            visit(r);
        }
    }
    return true;
}

void begin_transaction(transaction_writer& w, storage_file file, std::uint64_t end, const journal_transaction& t)
{
    w = transaction_writer{};
    w.file = file;
    w.start = end;
    w.state = t.before;
    // The body's length is not known yet: a zero stands for it until end_transaction writes it,
    // and an entry of length zero is torn.
    std::string head(1, 'T');
    put_number(head, 0, 8);
    std::string body;
    put_number(body, t.seq, 8);
    put_number(body, static_cast<std::uint64_t>(t.time), 8);
    put_number(body, static_cast<std::uint64_t>(t.op), 1);
    std::string user = t.user.substr(0, 0xFFFF);
    put_number(body, user.size(), 2);
    body += user;
    put_number(body, t.before.size, 8);
    put_number(body, t.before.sum, 8);
    w.checksum = hash_bytes(body.data(), body.size(), 0);
    w.pending = head + body;
    w.records_offset = end + w.pending.size();
}

void add_transaction_record(transaction_writer& w, const past_record& r)
{
    std::size_t start = w.pending.size();
    put_record(w.pending, r);
    w.checksum = hash_bytes(w.pending.data() + start, w.pending.size() - start, w.checksum);
    w.state.sum += image_hash(r.position, r.after) - image_hash(r.position, r.before);
    if (r.after.present)
        w.state.size = std::max<std::uint64_t>(w.state.size, r.position * record_size);
    else
        w.state.size = std::min<std::uint64_t>(w.state.size, (r.position - 1) * record_size);
    ++w.record_count;
    if (w.pending.size() >= writer_piece)
        write_pending(w);
}

bool end_transaction(transaction_writer& w, std::uint64_t& entry_end, std::string& reason)
{
    w.records_end = w.start + w.written + w.pending.size();
    std::size_t start = w.pending.size();
    put_number(w.pending, w.record_count, 8);
    put_number(w.pending, w.state.size, 8);
    put_number(w.pending, w.state.sum, 8);
    w.checksum = hash_bytes(w.pending.data() + start, trailer_size, w.checksum);
    write_pending(w);
    std::uint64_t body_length = w.written - entry_head_size;
    // The head's checksum, chained before the body's, is known only now that the length is.
    std::string head(1, 'T');
    put_number(head, body_length, 8);
    std::string tail;
    put_number(tail, hash_bytes(head.data(), entry_head_size, w.checksum), 8);
    if (!w.failed)
        w.failed = !files.write_at(w.file, tail.data(), tail.size(), w.start + w.written, w.reason);
    if (!w.failed)
        w.failed = !files.write_at(w.file, head.data(), head.size(), w.start, w.reason);
    if (w.failed) {
        reason = w.reason;
        return false;
    }
    entry_end = w.start + w.written + checksum_size;
    return true;
}

bool append_done(storage_file file, std::uint64_t& end, std::uint64_t seq, const file_identity& id, std::string& reason)
{
    std::string body;
    put_number(body, seq, 8);
    put_number(body, id.device, 8);
    put_number(body, id.inode, 8);
    put_number(body, static_cast<std::uint64_t>(id.change_time), 8);
    put_number(body, id.size, 8);
    return append_entry(file, end, 'D', body, reason);
}

bool append_undone(storage_file file, std::uint64_t& end, std::uint64_t seq, std::string& reason)
{
    std::string body;
    put_number(body, seq, 8);
    return append_entry(file, end, 'U', body, reason);
}

bool append_scan(storage_file file, std::uint64_t& end, const scan_record& scan, std::string& reason)
{
    std::string body;
    put_number(body, static_cast<std::uint64_t>(scan.time), 8);
    std::string user = scan.user.substr(0, 0xFFFF);
    put_number(body, user.size(), 2);
    body += user;
    put_number(body, scan.number.size(), 1);
    body += scan.number;
    put_number(body, scan.positions.size(), 4);
    for (std::uint64_t position : scan.positions)
        put_number(body, position, 8);
    return append_entry(file, end, 'S', body, reason);
}
