// Opening and closing the register for a run.
#include "records/register.h"

#include "records/data_file.h"
#include "system/platform.h"

namespace {

open_outcome claimed(const std::string& path, bool create, opened_register& opened, std::string& reason)
{
    register_file file{};
    switch (claim_register(path, create, file, reason)) {
    case claim_result::claimed:
        break;
    case claim_result::missing:
        return open_outcome::missing;
    case claim_result::held_elsewhere:
        return open_outcome::held_elsewhere;
    case claim_result::lock_failed:
        return open_outcome::lock_failed;
    case claim_result::refused:
        return open_outcome::unreadable;
    }
    opened.path = file.path;
    opened.created = file.created;
    // The lock proves that no save is running: what a save left is a crash's.
    if (!complete_interrupted_save(file, opened.completed_save, reason)) {
        release_register();
        return open_outcome::unreadable;
    }
    remove_leftover_copies(file);
    return open_outcome::opened;
}

} // namespace

open_outcome open_register(const std::string& path, bool create, bool load_records, node& head,
                           opened_register& opened, std::string& reason)
{
    opened = opened_register{};
    open_outcome outcome = claimed(path, create, opened, reason);
    if (outcome != open_outcome::opened || !load_records)
        return outcome;
    switch (load(opened.path, head.next, reason)) {
    case load_result::loaded:
        return open_outcome::opened;
    case load_result::missing:
    case load_result::unreadable:
        outcome = open_outcome::unreadable;
        break;
    case load_result::out_of_memory:
        outcome = open_outcome::out_of_memory;
        break;
    }
    release_register();
    return outcome;
}

void close_register(node& head)
{
    release_records(&head);
    release_register();
}
