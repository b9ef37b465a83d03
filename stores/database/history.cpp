// The register's past as the changes table holds it: the history in a span, and the devices
// as they stood at a moment.
#include "stores/database/internal.h"

#include "text/gbk_characters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>
#include <vector>

using namespace database_internal;

namespace {

// A moment (microseconds since 1970, UTC) as the server's timestamptz, in SQL.
constexpr const char* moment_sql = "('epoch'::timestamptz + %s::bigint * interval '1 microsecond')";

std::string moment_at(const char* parameter)
{
    char text[128];
    std::snprintf(text, sizeof text, moment_sql, parameter);
    return text;
}

// The image of a text[] of ten values, or none for null.
bool image_from_text_array(const PGresult* r, int row, int column, record_image& image, std::string& gbk)
{
    image = record_image{};
    if (PQgetisnull(r, row, column))
        return true;
    node fresh{};
    if (!take_array(PQgetvalue(r, row, column), fresh, gbk))
        return false;
    image = whole_image(fresh);
    return true;
}

// The op whose word is word, as op_word names each; another program's change for any other.
change_op op_named(const char* word)
{
    for (change_op op : every_change_op)
        if (std::strcmp(op_word(op), word) == 0)
            return op;
    return change_op::outside;
}

// The rows c of the changes table that a history shows, as SQL over the parameters: those made
// from $1 to $2 (microseconds; null for no bound), of the positions a device numbered $3 (null
// for every device) ever stood at.
std::string shown_rows()
{
    return "($1::bigint IS NULL OR c.time >= " + moment_at("$1") +
           ") AND ($2::bigint IS NULL OR c.time <= " + moment_at("$2") +
           ") AND ($3::text IS NULL OR c.position IN "
           "(SELECT position FROM labequip.changes WHERE before[1] = $3::text OR after[1] = $3::text))";
}

// The transactions with a row a history shows, in commit order: each one's id, its number in
// commit order over the whole table, the time, user and op of its first row, and the register's
// devices before and after it, both counted over the whole table so that every history tells the
// same of a transaction.
const std::string& transactions_select()
{
    static const std::string select =
        "WITH numbered AS (SELECT transaction, min(id) AS first, row_number() OVER (ORDER BY min(id)) AS seq, "
        "sum(sum((after IS NOT NULL)::int - (before IS NOT NULL)::int)) OVER (ORDER BY min(id)) AS devices_after, "
        "sum((after IS NOT NULL)::int - (before IS NOT NULL)::int) AS devices_added "
        "FROM labequip.changes GROUP BY transaction) "
        "SELECT n.transaction, n.seq, (extract(epoch FROM f.time) * 1000000)::bigint, f.username, f.op, "
        "(n.devices_after - n.devices_added)::bigint, n.devices_after::bigint "
        "FROM numbered n JOIN labequip.changes f ON f.id = n.first "
        "WHERE n.transaction IN (SELECT c.transaction FROM labequip.changes c WHERE " +
        shown_rows() + ") ORDER BY n.seq";
    return select;
}

// The rows a history shows, in the order they were made: each one's transaction, position, and
// values before and after.
const std::string& rows_select()
{
    static const std::string select =
        "SELECT c.transaction, c.position, c.before, c.after FROM labequip.changes c WHERE " + shown_rows() +
        " ORDER BY c.id";
    return select;
}

// The transaction of a row of transactions_select, with no records.
past_change transaction_of_row(const PGresult* r, int row)
{
    past_change t;
    t.seq = std::strtoull(PQgetvalue(r, row, 1), nullptr, 10);
    t.time = std::strtoll(PQgetvalue(r, row, 2), nullptr, 10);
    t.user = PQgetvalue(r, row, 3);
    t.op = op_named(PQgetvalue(r, row, 4));
    t.size_before = std::strtoull(PQgetvalue(r, row, 5), nullptr, 10) * record_size;
    t.size_after = std::strtoull(PQgetvalue(r, row, 6), nullptr, 10) * record_size;
    return t;
}

// The parameters of shown_rows for filter, as text kept in the strings given.
std::vector<const char*> filter_values(const history_filter& filter, std::string& since, std::string& until,
                                       const std::string& number)
{
    since = std::to_string(filter.since);
    until = std::to_string(filter.until);
    bool from_start = filter.since == std::numeric_limits<std::int64_t>::min();
    bool to_end = filter.until == std::numeric_limits<std::int64_t>::max();
    return {from_start ? nullptr : since.c_str(), to_end ? nullptr : until.c_str(),
            filter.by_number ? number.c_str() : nullptr};
}

// Reads the transactions that the filter's values take, into happened, with each one's index by
// its id. Returns false with the reason.
bool read_transactions(database_register& db, const std::vector<const char*>& values,
                       std::vector<past_change>& happened, std::unordered_map<std::int64_t, std::size_t>& index,
                       failure& reason)
{
    result r = run(db.connection, transactions_select().c_str(), values);
    if (!succeeded(r)) {
        reason = failure_reason(db.connection, r.get());
        return false;
    }
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        index[std::strtoll(PQgetvalue(r.get(), row, 0), nullptr, 10)] = happened.size();
        happened.push_back(transaction_of_row(r.get(), row));
    }
    return true;
}

// Runs select with its values and hands each row of its answer to take, one row at a time as the
// server sends them, never the whole answer at once. Where take returns false (with reason set,
// or left as it is where nothing failed), no more rows are handed on: the rest of the answer is
// read and dropped, that the connection is ready for what comes next. Returns false with the
// reason where the query failed or take stopped.
bool stream_rows(PGconn* connection, const char* select, const std::vector<const char*>& values,
                 const std::function<bool(const PGresult*)>& take, failure& reason)
{
    if (!PQsendQueryParams(connection, select, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                           nullptr, 0) ||
        !PQsetSingleRowMode(connection)) {
        reason = failure_reason(connection, nullptr);
        return false;
    }
    bool going = true;
    for (;;) {
        result r(PQgetResult(connection));
        if (r == nullptr)
            break;
        ExecStatusType status = PQresultStatus(r.get());
        if (status == PGRES_SINGLE_TUPLE && going) {
            going = take(r.get());
        } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            reason = failure_reason(connection, r.get());
            going = false;
        }
    }
    return going;
}

// Hands each row that the filter's values take to show as an entry of its transaction in
// happened, one row at a time as the server sends them, never all at once (the full history of
// an import of a million devices, held whole, took 519 MB and 4.4 s; so, 12 MB and 2.5 s).
// Returns false with the reason.
bool show_rows(database_register& db, const std::vector<const char*>& values, const std::vector<past_change>& happened,
               const std::unordered_map<std::int64_t, std::size_t>& index,
               const std::function<void(const history_entry&)>& show, failure& reason)
{
    std::string gbk;
    return stream_rows(
        db.connection, rows_select().c_str(), values,
        [&](const PGresult* r) {
            auto owner = index.find(std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10));
            past_record record;
            record.position = std::strtoull(PQgetvalue(r, 0, 1), nullptr, 10);
            if (owner == index.end() || !image_from_text_array(r, 0, 2, record.before, gbk) ||
                !image_from_text_array(r, 0, 3, record.after, gbk)) {
                reason = {owner == index.end() ? failure_kind::history_row_orphaned
                                               : failure_kind::history_value_not_fit,
                          ""};
                return false;
            }
            show({&happened[owner->second], record});
            return true;
        },
        reason);
}

}  // namespace

bool read_database_history(database_register& db, const history_filter& filter,
                           const std::function<void(const std::vector<past_change>&)>& begin,
                           const std::function<void(const history_entry&)>& show, failure& reason)
{
    std::string number;
    if (filter.by_number && !append_as_utf8(number, filter.number)) {
        begin({});  // no stored number is that
        return true;
    }
    std::string since, until;
    std::vector<const char*> values = filter_values(filter, since, until, number);
    // The transactions and their rows read in one snapshot, so that each row's transaction is there.
    if (!run_checked(db.connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", reason))
        return false;
    std::vector<past_change> happened;
    std::unordered_map<std::int64_t, std::size_t> index;
    if (!read_transactions(db, values, happened, index, reason)) {
        result(PQexec(db.connection, "ROLLBACK"));
        return false;
    }
    begin(happened);
    if (!show_rows(db, values, happened, index, show, reason)) {
        result(PQexec(db.connection, "ROLLBACK"));
        return false;
    }
    return run_checked(db.connection, "COMMIT", reason);
}

bool first_change_time(database_register& db, bool& any, std::int64_t& first, failure& reason)
{
    result r = run(db.connection, "SELECT (extract(epoch FROM min(time)) * 1000000)::bigint FROM labequip.changes");
    if (!succeeded(r)) {
        reason = failure_reason(db.connection, r.get());
        return false;
    }
    any = !PQgetisnull(r.get(), 0, 0);
    first = any ? std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10) : 0;
    return true;
}

bool read_devices_as_of(database_register& db, std::int64_t moment, const std::function<bool(const node&)>& take,
                        failure& reason)
{
    // Each position's last image at the moment; a removed one's is null, and only the last
    // positions are ever removed, so the rest are 1, 2, ... in order.
    static const std::string select =
        "SELECT after FROM (SELECT DISTINCT ON (position) position, after FROM labequip.changes WHERE time <= " +
        moment_at("$1") + " ORDER BY position, id DESC) s WHERE after IS NOT NULL ORDER BY position";
    std::string at = std::to_string(moment);
    reason = failure{};
    std::string gbk;
    return stream_rows(
        db.connection, select.c_str(), {at.c_str()},
        [&](const PGresult* r) {
            node device{};
            if (!take_array(PQgetvalue(r, 0, 0), device, gbk)) {
                reason = {failure_kind::history_value_not_fit, ""};
                return false;
            }
            return take(device);
        },
        reason);
}
