// Writing the register back, so that no moment of the write can leave it damaged.
#include "records/data_file.h"

#include "shell/platform.h"

#include <cstring>
#include <vector>

namespace {

// Records are gathered this many at a time before each write.
constexpr std::size_t records_per_write = 8192;

// Writes every record's 105 bytes to the copy, in list order.
bool write_records(const node* head, replacement& copy, std::string& reason)
{
    std::vector<char> pending(records_per_write * record_size);
    char* end = pending.data() + pending.size();
    char* at = pending.data();
    for (const node* record = head->next; record != nullptr; record = record->next) {
        std::memcpy(at, record, record_size);
        at += record_size;
        if (at == end) {
            if (!write_replacement(copy, pending.data(), pending.size(), reason))
                return false;
            at = pending.data();
        }
    }
    return write_replacement(copy, pending.data(), static_cast<std::size_t>(at - pending.data()), reason);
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
