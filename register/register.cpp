// Opening and closing a register, and committing the dialogue's changes, over the table of calls
// of the store that keeps it.
#include "register/register.h"

#include "register/store_list.h"

namespace {

// Why a call found nothing to work on.
const failure none_open{failure_kind::none_open, ""};

// The calls of store in this build; none where the build keeps no register there.
const register_calls* calls_of(store_kind store)
{
    // The build's list holds only the stores it was made with, so on Windows, where it has the
    // data file alone, a search for the database runs off the end and gives null. Callers must
    // test for that before using the table.
    for (std::size_t i = 0; i < build_stores.count; ++i)
        if (build_stores.stores[i]->kind == store)
            return build_stores.stores[i];
    return nullptr;
}

// The calls of store in this build; none, with the reason, where the build keeps no register there.
const register_calls* calls_in_build(store_kind store, failure& reason)
{
    const register_calls* calls = calls_of(store);
    // reason is written only on this path. When the store is found it stays as the caller passed
    // it, for the store's own call to fill.
    if (calls == nullptr)
        reason = {failure_kind::no_such_store, ""};
    return calls;
}

}  // namespace

bool check_register_place(store_kind store, const std::string& where, failure& problem)
{
    const register_calls* calls = calls_in_build(store, problem);
    // The && keeps a missing store from being called through null; problem then already holds
    // no_such_store from the lookup.
    return calls != nullptr && calls->check_place(where, problem);
}

bool make_register_place(store_kind store, const std::string& where, const register_use& use, register_open& reached,
                         failure& reason)
{
    // Set before the lookup, so that a store missing from the build reads as not reached, whatever
    // the caller's variable held.
    reached = register_open::unreachable;
    const register_calls* calls = calls_in_build(store, reason);
    return calls != nullptr && calls->make_ready(where, use, reached, reason);
}

register_open open_register_in(held_register& the_register, store_kind store, const std::string& where,
                               const register_use& use, record_list& head, opening_report& opened, failure& reason)
{
    // Cleared first, so that even an opening that ends before the store is called leaves no
    // earlier report behind.
    opened = opening_report{};
    // Overwrites the hold without closing it: a register still open here must first go through
    // close_register, or its store pointer is lost.
    the_register = held_register{calls_in_build(store, reason), nullptr};
    if (the_register.calls == nullptr)
        return register_open::unreachable;
    // calls stays set even when the store's open fails, and register_label relies on that to name
    // the place tried. Whether anything is held is therefore told by store alone, which is what
    // the functions below test.
    return the_register.calls->open(where, use, head, opened, the_register.store, reason);
}

namespace {

// What a commit came to, with what the store's commits found along with it.
commit_outcome outcome_of(held_register& the_register, commit_result result, failure& reason)
{
    commit_outcome outcome;
    outcome.result = result;
    // Takes the caller's reason by move, so a commit function must not read its own copy
    // afterwards.
    outcome.reason = std::move(reason);
    // Asked once the commit has returned, and whatever its result, so a failed commit still passes
    // on what was found. Needs calls to be set, which the callers ensure by testing store first.
    outcome.found = the_register.calls->found(the_register.store);
    return outcome;
}

}  // namespace

register_open open_register(held_register& the_register, const std::string& path, const register_use& use,
                            record_list& head, opening_report& opened, failure& reason)
{
    return open_register_in(the_register, store_kind::data_file, path, use, head, opened, reason);
}

register_open open_database_register(held_register& the_register, const std::string& conninfo, record_list& head,
                                     failure& reason, notice_teller tell)
{
    opening_report opened;
    // The braced values fill register_use by position, so reordering its members would silently
    // change what is asked for here. The opening report is local and dropped.
    return open_register_in(the_register, store_kind::database, conninfo, {false, true, true, tell}, head, opened,
                            reason);
}

void close_register(held_register& the_register, record_list& head)
{
    release_records(&head);
    // One test covers both pointers, since store is only ever filled through calls.
    if (the_register.store != nullptr)
        the_register.calls->close(the_register.store);
    // Emptied so that a second close finds no store to close again, and later calls take their
    // paths for nothing held.
    the_register = held_register{};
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
                      const history_entry_taker& show, failure& reason)
{
    if (the_register.store == nullptr) {
        // begin is called even with nothing held, so a caller that does its setup there sees an
        // empty history; show is then never called.
        begin({});
        return true;
    }
    return the_register.calls->history(the_register.store, filter, begin, show, reason);
}

bool register_each_record(const held_register& the_register, const record_taker& take, failure& reason)
{
    // With nothing held this is a success that never calls take and leaves reason alone.
    return the_register.store == nullptr || the_register.calls->each_record(the_register.store, take, reason);
}

as_of_check register_check_moment(const held_register& the_register, std::int64_t moment, std::int64_t& earliest,
                                  failure& reason)
{
    // earliest and reason are left untouched here, so the caller must not read them after
    // no_history.
    if (the_register.store == nullptr)
        return as_of_check::no_history;
    return the_register.calls->check_moment(the_register.store, moment, earliest, reason);
}

bool register_each_record_at(const held_register& the_register, std::int64_t moment, const record_taker& take,
                             failure& reason)
{
    return the_register.store == nullptr ||
           the_register.calls->each_record_at(the_register.store, moment, take, reason);
}

bool check_register(const held_register& the_register, register_check& found, failure& reason)
{
    // Unlike the reading calls above, nothing held is a failure here: success would pass for a
    // register that had been checked.
    if (the_register.store == nullptr) {
        reason = none_open;
        return false;
    }
    return the_register.calls->check(the_register.store, found, reason);
}

std::vector<std::string> register_files(store_kind store, const std::string& where, const held_register& the_register)
{
    const register_calls* calls = calls_of(store);
    if (calls == nullptr)
        return {};
    // A store pointer means something only to the table that made it, so it is passed on only when
    // both tables are the same. Asked for the data file's files while the_register is held in the
    // database, the tables differ and null goes instead.
    return calls->files(where, the_register.calls == calls ? the_register.store : nullptr);
}

bool store_in_build(store_kind store)
{
    return calls_of(store) != nullptr;
}

namespace {

// The outcome of a commit with no register open to take it.
commit_outcome nothing_open()
{
    commit_outcome outcome;
    // Must be set, as an outcome starts out as committed. found keeps its defaults, there being no
    // store to ask.
    outcome.result = commit_result::failed;
    outcome.reason = none_open;
    return outcome;
}

}  // namespace

commit_outcome commit_change(held_register& the_register, const change& c)
{
    failure reason;
    if (the_register.store == nullptr)
        return nothing_open();
    commit_result result = the_register.calls->commit(the_register.store, c, reason);
    return outcome_of(the_register, result, reason);
}

commit_outcome commit_kept(held_register& the_register)
{
    failure reason;
    // No store means no kept changes, so this gives the default outcome, committed, where
    // commit_change would fail.
    if (the_register.store == nullptr)
        return commit_outcome{};
    commit_result result = the_register.calls->commit_kept(the_register.store, reason);
    return outcome_of(the_register, result, reason);
}

register_open hold_for_rows(held_register& the_register, bool alone, bool load, record_list& head, failure& reason)
{
    if (the_register.store == nullptr) {
        reason = none_open;
        return register_open::unreadable;
    }
    return the_register.calls->hold_for_rows(the_register.store, alone, load, head, reason);
}

commit_outcome commit_rows(held_register& the_register, change_op op, const row_source& rows,
                           const std::function<void()>& at_commit_point)
{
    failure reason;
    // Returns before rows is read or at_commit_point called.
    if (the_register.store == nullptr)
        return nothing_open();
    commit_result result = the_register.calls->commit_rows(the_register.store, op, rows, at_commit_point, reason);
    return outcome_of(the_register, result, reason);
}

commit_standing register_standing(const held_register& the_register, failure& reason)
{
    // Cleared so that a reason left from an earlier call is not taken for this one's.
    reason = failure{};
    // Says only that no store has stopped taking commits; a commit_change made now would still
    // fail with none_open.
    if (the_register.store == nullptr)
        return commit_standing::going;
    return the_register.calls->standing(the_register.store, reason);
}

bool record_removed(const held_register& the_register, std::uint64_t position)
{
    return the_register.store != nullptr && the_register.calls->removed(the_register.store, position);
}

bool take_others_changes(held_register& the_register, record_list& head, failure& reason)
{
    if (the_register.store == nullptr)
        return true;
    return the_register.calls->take_others_changes(the_register.store, head, reason);
}

bool register_find_number(const held_register& the_register, const std::string& number,
                          std::vector<numbered_device>& found, failure& reason)
{
    // Cleared before the test, so that a register not held gives an empty list and not the matches
    // of an earlier search.
    found.clear();
    return the_register.store == nullptr || the_register.calls->find_number(the_register.store, number, found, reason);
}

scan_recorded register_record_scan(const held_register& the_register, std::int64_t since, scan_record& scan,
                                   failure& reason)
{
    // A failure, where the searches succeed with nothing: a scan stored nowhere must not pass for
    // recorded.
    if (the_register.store == nullptr) {
        reason = none_open;
        return scan_recorded::failed;
    }
    return the_register.calls->record_scan(the_register.store, since, scan, reason);
}

bool register_each_scan(const held_register& the_register, std::int64_t since, std::uint64_t after,
                        const scan_taker& take, failure& reason)
{
    // after is exclusive: given 7, the first scan handed over has id 8 or higher, so a caller can
    // go on from the last id it took.
    return the_register.store == nullptr ||
           the_register.calls->each_scan(the_register.store, since, after, take, reason);
}
