// Writing the register back, so that no moment of the write can leave it damaged.
#include "records/data_file.h"

#include "system/platform.h"

#include <cstring>

namespace {

// Records are gathered this many at a time before each write.
constexpr std::size_t records_per_write = 8192;

// Writes every record's 105 bytes to the copy, in list order.
bool write_records(const node* head, replacement& copy, std::string& reason)
{
    // Kept for the whole run rather than allocated by each save: a save cannot then fail for
    // want of memory, and a small register touches only the part it fills.
    static char pending[records_per_write * record_size];
    char* const end = pending + sizeof pending;
    char* at = pending;
    for (const node* record = head->next; record != nullptr; record = record->next) {
        std::memcpy(at, record, record_size);
        at += record_size;
        if (at == end) {
            if (!write_replacement(copy, pending, sizeof pending, reason))
                return false;
            at = pending;
        }
    }
    return write_replacement(copy, pending, static_cast<std::size_t>(at - pending), reason);
}

} // namespace

bool save(const std::string& path, const node* head, std::string& reason)
{
    replacement copy{};
    if (!begin_replacement(path, copy, reason))
        return false;
    if (!write_records(head, copy, reason)) {
        abandon_replacement(copy);
        return false;
    }
    if (!commit_replacement(copy, reason))
        return false;
    note_register_stored();
    return true;
}
