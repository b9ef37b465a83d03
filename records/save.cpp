// Writing the register back, so that no moment of the write can leave it damaged.
#include "records/data_file.h"

#include "shell/platform.h"

namespace {

// Records are gathered this many at a time before each write.
constexpr std::size_t records_per_write = 8192;

// Writes every record's 105 bytes to the copy, in list order.
bool write_records(const node* head, replacement& copy, std::string& reason)
{
    std::string pending;
    pending.reserve(records_per_write * record_size);
    for (const node* record = head->next; record != nullptr; record = record->next) {
        pending.append(reinterpret_cast<const char*>(record), record_size);
        if (pending.size() >= records_per_write * record_size) {
            if (!write_replacement(copy, pending.data(), pending.size(), reason))
                return false;
            pending.clear();
        }
    }
    return write_replacement(copy, pending.data(), pending.size(), reason);
}

} // namespace

bool save(node* head, std::string& reason)
{
    replacement copy{};
    if (!begin_replacement(copy, reason))
        return false;
    if (!write_records(head, copy, reason)) {
        abandon_replacement(copy);
        return false;
    }
    if (!commit_replacement(copy, reason))
        return false;
    release_records(head);
    return true;
}
