// Writing the register back, so that no moment of the write can leave it damaged.
#include "records/data_file.h"

#include "system/platform.h"

#include <cstring>

namespace {

// Records are gathered this many at a time before each write. Kept for the whole run rather
// than allocated by each save: a save cannot then fail for want of memory, and a small register
// touches only the part it fills. One save runs at a time.
constexpr std::size_t records_per_write = 8192;
char pending[records_per_write * record_size];

// Writes the records gathered so far to the copy. A failure is kept for finish_save.
bool write_pending(record_save& save)
{
    std::size_t size = save.pending * record_size;
    save.pending = 0;
    save.failed = save.failed || !write_replacement(save.copy, pending, size, save.reason);
    return !save.failed;
}

} // namespace

bool begin_save(const std::string& path, record_save& save, std::string& reason)
{
    save.pending = 0;
    save.failed = false;
    return begin_replacement(path, save.copy, reason);
}

bool save_record(record_save& save, const node& record)
{
    if (save.failed)
        return false;
    std::memcpy(pending + save.pending * record_size, &record, record_size);
    ++save.pending;
    return save.pending < records_per_write || write_pending(save);
}

bool finish_save(record_save& save, std::string& reason)
{
    if (!write_pending(save)) {
        reason = save.reason;
        abandon_replacement(save.copy);
        return false;
    }
    if (!commit_replacement(save.copy, reason))
        return false;
    note_register_stored();
    return true;
}

void abandon_save(record_save& save)
{
    abandon_replacement(save.copy);
}

bool save(const std::string& path, const node* head, std::string& reason)
{
    record_save saving{};
    if (!begin_save(path, saving, reason))
        return false;
    // A failed write stops the records; finishing the save then reports it.
    for (const node* record = head->next; record != nullptr; record = record->next)
        if (!save_record(saving, *record))
            break;
    return finish_save(saving, reason);
}
