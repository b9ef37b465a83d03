// Taking into the records what was committed since they were read, and reading devices again.
#include "stores/database/internal.h"

#include <cstdlib>
#include <cstring>

using namespace database_internal;

namespace {

// Brings the loaded records up to date with the database. take_changes replays the committed
// change rows after db.seen_change, and reads all devices again when a row does not follow from
// the count of records loaded. reread_devices replaces single records from their current rows, and
// device_removed asks whether a position still has a row. Positions count from 1, and a replaced
// record gets its new version in the same step.
enum class applied { done, not_following, not_fit, out_of_memory };

// Applies one change row (position, after or null, version) to the records.
applied apply_change(database_register& db, record_list& list, std::int64_t position, const char* after,
                     std::int64_t version, std::string& gbk)
{
    std::size_t count = loaded_count(db);
    // Only the last device can go: with 5 loaded, a removal at 5 leaves 4, while one at 3 does not
    // follow from this list.
    if (after == nullptr) {
        if (position != static_cast<std::int64_t>(count))
            return applied::not_following;
        cut_list(db, list, count - 1);
        return applied::done;
    }
    // With 5 loaded, positions 1 to 5 replace a record and 6 adds one; 7 would leave a gap.
    if (position < 1 || position > static_cast<std::int64_t>(count) + 1)
        return applied::not_following;
    // Decoded into a node of its own, so that a value that does not fit leaves the record as it
    // was.
    node fresh{};
    if (!take_array(after, fresh, gbk))
        return applied::not_fit;
    if (position <= static_cast<std::int64_t>(count)) {
        node* record = writable_record(&list, record_at_position(&list, static_cast<std::uint64_t>(position)));
        if (record == nullptr)
            return applied::out_of_memory;
        std::memcpy(record, &fresh, record_size);
        set_version(db, static_cast<std::size_t>(position), version);
        return applied::done;
    }
    return add_device(db, list, fresh, version) ? applied::done : applied::out_of_memory;
}

// Reads every device again, the list emptied first.
bool reload(database_register& db, record_list& list, failure& reason)
{
    cut_list(db, list, 0);
    db.seen_change = 0;
    if (load_devices(db, list, reason) == register_open::opened)
        return true;
    // load_devices can fail and leave no reason; the caller is given one all the same.
    if (!said(reason))
        reason = {failure_kind::out_of_memory, ""};
    return false;
}

}  // namespace

bool take_changes(database_register& db, record_list& list, failure& reason)
{
    cut_list(db, list, loaded_count(db));  // drops records added here and not committed
    std::string since = std::to_string(db.seen_change);
    // The order matters: each position is judged against the count that the rows before it left.
    result r = run(db.connection, "SELECT id, position, after, version FROM labequip.changes WHERE id > $1 ORDER BY id",
                   {since.c_str()});
    if (!succeeded(r)) {
        reason = failure_reason(db.connection, r.get());
        return false;
    }
    std::string gbk;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        std::int64_t position = std::strtoll(PQgetvalue(r.get(), row, 1), nullptr, 10);
        const char* after = PQgetisnull(r.get(), row, 2) ? nullptr : PQgetvalue(r.get(), row, 2);
        std::int64_t version = std::strtoll(PQgetvalue(r.get(), row, 3), nullptr, 10);
        applied a = apply_change(db, list, position, after, version, gbk);
        if (a == applied::not_following)
            return reload(db, list, reason);
        if (a == applied::not_fit || a == applied::out_of_memory) {
            reason = {a == applied::not_fit ? failure_kind::value_not_fit : failure_kind::out_of_memory, ""};
            return false;
        }
        // Moved on only once the row is in the records, so after a failure halfway the next call
        // begins at the row that failed.
        db.seen_change = std::strtoll(PQgetvalue(r.get(), row, 0), nullptr, 10);
    }
    return true;
}

// A failed query gives false, so true means that the database answered and has no row at this
// position.
bool device_removed(database_register& db, std::uint64_t position)
{
    std::string shown = std::to_string(position);
    result r = run(db.connection, "SELECT 1 FROM labequip.devices WHERE position = $1", {shown.c_str()});
    return succeeded(r) && PQntuples(r.get()) == 0;
}

// Positions outside the loaded records are skipped. db.seen_change stays as it is, so take_changes
// still goes through the change rows of these devices later. On failure, the records replaced
// before it stay replaced.
bool reread_devices(database_register& db, record_list& list, const std::vector<std::int64_t>& positions,
                    failure& reason)
{
    static const std::string select =
        "SELECT version, " + column_list("") + " FROM labequip.devices WHERE position = $1";
    std::string gbk;
    for (std::int64_t position : positions) {
        if (position < 1 || position > static_cast<std::int64_t>(loaded_count(db)))
            continue;
        std::string shown = std::to_string(position);
        result r = run(db.connection, select.c_str(), {shown.c_str()});
        if (!succeeded(r)) {
            reason = failure_reason(db.connection, r.get());
            return false;
        }
        if (PQntuples(r.get()) != 1)
            continue;  // removed meanwhile: the next take of changes says so
        node fresh{};
        // Column 0 is the version, so field i stands in column 1 + i.
        for (int i = 0; i < field_count; ++i)
            if (!take_value(fresh, i, PQgetvalue(r.get(), 0, 1 + i), gbk)) {
                reason = {failure_kind::value_not_fit, ""};
                return false;
            }
        node* record = writable_record(&list, record_at_position(&list, static_cast<std::uint64_t>(position)));
        if (record == nullptr) {
            reason = {failure_kind::out_of_memory, ""};
            return false;
        }
        std::memcpy(record, &fresh, record_size);
        set_version(db, static_cast<std::size_t>(position), std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10));
    }
    return true;
}
