// Opening and closing a register, and committing the dialogue's changes, over the table of calls
// of the store that keeps it.
#include "register/register.h"

#include "register/store_list.h"
#include "stores/data_file/data_file_store.h"

namespace {

// The calls of store in this build; none where the build keeps no register there.
const register_calls* calls_of(store_kind store)
{
    for (std::size_t i = 0; i < build_stores.count; ++i)
        if (build_stores.stores[i]->kind == store)
            return build_stores.stores[i];
    return nullptr;
}

}  // namespace

bool check_register_place(store_kind store, const std::string& where, std::string& problem)
{
    const register_calls* calls = calls_of(store);
    if (calls == nullptr) {
        problem = "this build keeps no register there";
        return false;
    }
    return calls->check_place(where, problem);
}

bool make_register_place(store_kind store, const std::string& where, register_open& reached, std::string& reason)
{
    const register_calls* calls = calls_of(store);
    reached = register_open::unreachable;
    if (calls == nullptr) {
        reason = "this build keeps no register there";
        return false;
    }
    return calls->make_ready(where, reached, reason);
}

register_open open_register_in(held_register& the_register, store_kind store, const std::string& where,
                               const register_use& use, record_list& head, opening_report& opened, std::string& reason)
{
    opened = opening_report{};
    the_register = held_register{calls_of(store), nullptr};
    if (the_register.calls == nullptr) {
        reason = "this build keeps no register there";
        return register_open::unreachable;
    }
    return the_register.calls->open(where, use, head, opened, the_register.store, reason);
}

namespace {

// What a commit came to, with what the store's commits found along with it.
commit_outcome outcome_of(held_register& the_register, commit_result result, std::string& reason)
{
    commit_outcome outcome;
    outcome.result = result;
    outcome.reason = std::move(reason);
    outcome.found = the_register.calls->found(the_register.store);
    return outcome;
}

}  // namespace

register_open open_register(held_register& the_register, const std::string& path, const register_use& use,
                            record_list& head, opening_report& opened, std::string& reason)
{
    return open_register_in(the_register, store_kind::data_file, path, use, head, opened, reason);
}

register_open open_database_register(held_register& the_register, const std::string& conninfo, record_list& head,
                                     std::string& reason)
{
    opening_report opened;
    return open_register_in(the_register, store_kind::database, conninfo, {false, true, true}, head, opened, reason);
}

void close_register(held_register& the_register, record_list& head)
{
    release_records(&head);
    if (the_register.store != nullptr)
        the_register.calls->close(the_register.store);
    the_register = held_register{};
}

journaled_file& held_register_file(const held_register& the_register)
{
    static journaled_file none;
    if (the_register.store == nullptr || the_register.calls->kind != store_kind::data_file)
        return none;
    return journaled_file_of(the_register.store);
}

std::string register_place_label(store_kind store, const std::string& where)
{
    const register_calls* calls = calls_of(store);
    return calls != nullptr ? calls->label(where) : where;
}

std::string register_label(const held_register& the_register, const std::string& where)
{
    return the_register.calls != nullptr ? the_register.calls->label(where) : where;
}

bool register_history(const held_register& the_register, const history_filter& filter, const past_changes_taker& begin,
                      const history_entry_taker& show, std::string& reason)
{
    if (the_register.store == nullptr) {
        begin({});
        return true;
    }
    return the_register.calls->history(the_register.store, filter, begin, show, reason);
}

bool register_each_record(const held_register& the_register, const record_taker& take, std::string& reason)
{
    return the_register.store == nullptr || the_register.calls->each_record(the_register.store, take, reason);
}

as_of_check register_check_moment(const held_register& the_register, std::int64_t moment, std::int64_t& earliest,
                                  std::string& reason)
{
    if (the_register.store == nullptr)
        return as_of_check::no_history;
    return the_register.calls->check_moment(the_register.store, moment, earliest, reason);
}

bool register_each_record_at(const held_register& the_register, std::int64_t moment, const record_taker& take,
                             std::string& reason)
{
    return the_register.store == nullptr ||
           the_register.calls->each_record_at(the_register.store, moment, take, reason);
}

std::vector<std::string> register_files(store_kind store, const std::string& where, const held_register& the_register)
{
    const register_calls* calls = calls_of(store);
    if (calls == nullptr)
        return {};
    return calls->files(where, the_register.calls == calls ? the_register.store : nullptr);
}

bool store_in_build(store_kind store)
{
    return calls_of(store) != nullptr;
}

commit_outcome commit_change(held_register& the_register, const change& c)
{
    std::string reason;
    if (the_register.store == nullptr) {
        commit_outcome outcome;
        outcome.result = commit_result::failed;
        outcome.reason = "no register is open";
        return outcome;
    }
    commit_result result = the_register.calls->commit(the_register.store, c, reason);
    return outcome_of(the_register, result, reason);
}

commit_outcome commit_kept(held_register& the_register)
{
    std::string reason;
    if (the_register.store == nullptr)
        return commit_outcome{};
    commit_result result = the_register.calls->commit_kept(the_register.store, reason);
    return outcome_of(the_register, result, reason);
}

commit_standing register_standing(const held_register& the_register, std::string& reason)
{
    reason.clear();
    if (the_register.store == nullptr)
        return commit_standing::going;
    return the_register.calls->standing(the_register.store, reason);
}

bool take_others_changes(held_register& the_register, record_list& head, std::string& reason)
{
    if (the_register.store == nullptr)
        return true;
    return the_register.calls->take_others_changes(the_register.store, head, reason);
}

bool register_find_number(const held_register& the_register, const std::string& number,
                          std::vector<numbered_device>& found, std::string& reason)
{
    found.clear();
    return the_register.store == nullptr || the_register.calls->find_number(the_register.store, number, found, reason);
}

scan_recorded register_record_scan(const held_register& the_register, std::int64_t since, scan_record& scan,
                                   std::string& reason)
{
    if (the_register.store == nullptr)
        return scan_recorded::failed;
    return the_register.calls->record_scan(the_register.store, since, scan, reason);
}

bool register_each_scan(const held_register& the_register, std::int64_t since, std::uint64_t after,
                        const scan_taker& take, std::string& reason)
{
    return the_register.store == nullptr ||
           the_register.calls->each_scan(the_register.store, since, after, take, reason);
}
