// The devices as loaded, kept in a file of no name read from its map, and the versions they
// were read at: those of the cache's devices, of the devices changed since and of those after.
#include "stores/database/internal.h"

#include <cstring>

using namespace database_internal;

namespace {

// What the cache is written in: a piece of entries at a time, few writes and little memory.
constexpr std::size_t cache_piece = 1 << 16;

// An entry of the cache: a device's 105 bytes and the rest of a record's room, so that a field's
// last word read past the device stays in its entry, then the version its row was read at.
constexpr std::size_t version_offset = sizeof(node);
constexpr std::size_t cache_stride = version_offset + sizeof(std::int64_t);

// The devices being written to the cache, a piece at a time.
struct device_cache {
    storage_file file;
    std::vector<char> pending;  // whole entries, at most a piece of them
    std::uint64_t written = 0;
    std::string reason;  // why the cache could not be made or written
};

bool flush_cache(device_cache& cache)
{
    if (cache.pending.empty())
        return true;
    if (!files.write_at(cache.file, cache.pending.data(), cache.pending.size(), cache.written, cache.reason))
        return false;
    cache.written += cache.pending.size();
    cache.pending.clear();
    return true;
}

// Adds the device, read at version, to the cache. Returns false when a write failed.
bool cache_device(device_cache& cache, const node& device, std::int64_t version)
{
    if (cache.pending.size() + cache_stride > cache_piece && !flush_cache(cache))
        return false;
    if (cache.pending.capacity() < cache_piece)
        cache.pending.reserve(cache_piece);
    std::size_t at = cache.pending.size();
    cache.pending.resize(at + cache_stride);
    std::memcpy(&cache.pending[at], &device, record_size);
    std::memcpy(&cache.pending[at + version_offset], &version, sizeof version);
    return true;
}

// Maps the cache and puts its records in the list, read where they lie.
bool cached_devices_to_list(database_register& db, device_cache& cache, record_list& list, failure& reason)
{
    if (!flush_cache(cache)) {
        reason = system_failure(cache.reason);
        return false;
    }
    if (cache.written == 0)
        return true;
    if (!files.map_read_only(db.cache, cache.written, db.cache_map, cache.reason)) {
        reason = system_failure(cache.reason);
        return false;
    }
    db.cached = static_cast<std::size_t>(cache.written / cache_stride);
    append_mapped(&list, db.cache_map.bytes, db.cached, cache_stride);
    return true;
}

}  // namespace

namespace database_internal {

void cut_list(database_register& db, record_list& list, std::size_t count)
{
    keep_first_records(&list, count);
    if (count >= db.cached) {
        db.later.resize(count - db.cached);
        return;
    }
    db.cached = count;
    db.later.clear();
    for (auto at = db.changed.begin(); at != db.changed.end();)
        at = at->first > count ? db.changed.erase(at) : std::next(at);
}

void set_version(database_register& db, std::size_t position, std::int64_t version)
{
    if (position > db.cached)
        db.later[position - db.cached - 1] = version;
    else
        db.changed[position] = version;
}

bool add_device(database_register& db, record_list& list, const node& device, std::int64_t version)
{
    node* record = new_record(&list);
    if (record == nullptr)
        return false;
    std::memcpy(record, &device, record_size);
    append(&list, record);
    db.later.push_back(version);
    return true;
}

void drop_cache(database_register& db)
{
    db.cached = 0;
    db.changed.clear();
    if (db.cache_map.length != 0)
        files.unmap(db.cache_map);
    db.cache_map = file_map{};
    files.close(db.cache);
    db.cache = storage_file{};
}

}  // namespace database_internal

std::int64_t version_at(const database_register& db, std::size_t position)
{
    if (position > db.cached)
        return db.later[position - db.cached - 1];
    auto found = db.changed.find(position);
    if (found != db.changed.end())
        return found->second;
    std::int64_t version;
    std::memcpy(&version, db.cache_map.bytes + (position - 1) * cache_stride + version_offset, sizeof version);
    return version;
}

register_open load_devices(database_register& db, record_list& list, failure& reason)
{
    drop_cache(db);
    device_cache cache;
    if (files.create_unnamed(db.cache, cache.reason))
        cache.file = db.cache;
    bool out_of_memory = false;
    std::int64_t last_change = 0;
    bool read = read_devices(
        db,
        [&](const node& device, std::int64_t version) {
            if (cache.file.value != -1)
                return cache_device(cache, device, version);
            out_of_memory = !add_device(db, list, device, version);
            return !out_of_memory;
        },
        last_change, reason);
    if (read && cache.file.value != -1)
        read = cached_devices_to_list(db, cache, list, reason);
    if (!read) {
        drop_cache(db);
        db.later.clear();
        return out_of_memory ? register_open::out_of_memory : register_open::unreadable;
    }
    db.seen_change = last_change;
    return register_open::opened;
}
