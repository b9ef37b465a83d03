// Opening and closing the register for a run, and committing the dialogue's changes, over the
// table of calls of the store that keeps it.
#include "register/register.h"

#include "register/store_list.h"
#include "stores/data_file/data_file_store.h"

namespace {

// The register the run holds: the calls of its store, and the store's own hold on it.
struct held_register {
    const register_calls* calls = nullptr;
    void* store = nullptr;  // none while nothing is held
};

held_register this_run;

// The calls of store in this build; none where the build keeps no register there.
const register_calls* calls_of(store_kind store)
{
    for (std::size_t i = 0; i < build_stores.count; ++i)
        if (build_stores.stores[i]->kind == store)
            return build_stores.stores[i];
    return nullptr;
}

// Opens the register at where in store for the run.
register_open open_in(store_kind store, const std::string& where, const register_use& use, record_list& head,
                      opening_report& opened, std::string& reason)
{
    opened = opening_report{};
    this_run = held_register{calls_of(store), nullptr};
    if (this_run.calls == nullptr) {
        reason = "this build keeps no register there";
        return register_open::unreachable;
    }
    return this_run.calls->open(where, use, head, opened, this_run.store, reason);
}

}  // namespace

register_open open_register(const std::string& path, const register_use& use, record_list& head, opening_report& opened,
                            std::string& reason)
{
    return open_in(store_kind::data_file, path, use, head, opened, reason);
}

register_open open_database_register(const std::string& conninfo, record_list& head, std::string& reason)
{
    opening_report opened;
    return open_in(store_kind::database, conninfo, {false, true, true}, head, opened, reason);
}

void close_register(record_list& head)
{
    release_records(&head);
    if (this_run.store != nullptr)
        this_run.calls->close(this_run.store);
    this_run = held_register{};
}

journaled_file& held_register_file()
{
    static journaled_file none;
    if (this_run.store == nullptr || this_run.calls->kind != store_kind::data_file)
        return none;
    return journaled_file_of(this_run.store);
}

commit_outcome commit_change(const change& c)
{
    commit_outcome outcome;
    outcome.result = this_run.calls->commit(this_run.store, c, outcome.reason);
    outcome.found = this_run.calls->found(this_run.store);
    return outcome;
}

commit_outcome commit_kept()
{
    commit_outcome outcome;
    if (this_run.store == nullptr)
        return outcome;
    outcome.result = this_run.calls->commit_kept(this_run.store, outcome.reason);
    outcome.found = this_run.calls->found(this_run.store);
    return outcome;
}

commit_standing register_standing(std::string& reason)
{
    reason.clear();
    return this_run.store != nullptr ? this_run.calls->standing(this_run.store, reason) : commit_standing::going;
}

bool store_in_build(store_kind store)
{
    return calls_of(store) != nullptr;
}

bool take_others_changes(record_list& head, std::string& reason)
{
    return this_run.calls->take_others_changes(this_run.store, head, reason);
}
