// The register's past as the changes table holds it: the history in a span, and the devices
// as they stood at a moment.
#include "stores/database/internal.h"

#include "text/gbk_characters.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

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

// The changes a history shows, each with the number of its transaction in commit order: those
// from $1 to $2 (microseconds; null for no bound), of the positions a device numbered $3 (null
// for every device) ever stood at, in the order they were made.
const std::string& history_select()
{
    static const std::string select =
        "WITH numbered AS (SELECT transaction, row_number() OVER (ORDER BY min(id)) AS seq FROM labequip.changes "
        "GROUP BY transaction) "
        "SELECT n.seq, (extract(epoch FROM c.time) * 1000000)::bigint, c.username, c.op, c.position, c.before, "
        "c.after FROM labequip.changes c JOIN numbered n USING (transaction) "
        "WHERE ($1::bigint IS NULL OR c.time >= " +
        moment_at("$1") +
        ") "
        "AND ($2::bigint IS NULL OR c.time <= " +
        moment_at("$2") +
        ") "
        "AND ($3::text IS NULL OR c.position IN "
        "(SELECT position FROM labequip.changes WHERE before[1] = $3::text OR after[1] = $3::text)) "
        "ORDER BY c.id";
    return select;
}

// The transaction of a history row (its number, time, user and op), with no records yet.
past_change transaction_of_row(const PGresult* r, int row)
{
    past_change t;
    t.seq = std::strtoull(PQgetvalue(r, row, 0), nullptr, 10);
    t.time = std::strtoll(PQgetvalue(r, row, 1), nullptr, 10);
    t.user = PQgetvalue(r, row, 2);
    t.op = op_named(PQgetvalue(r, row, 3));
    return t;
}

}  // namespace

bool read_database_history(database_register& db, const history_filter& filter, database_history& history,
                           std::string& reason)
{
    history = database_history{};
    std::string since = std::to_string(filter.since);
    std::string until = std::to_string(filter.until);
    std::string number;
    if (filter.by_number && !append_as_utf8(number, filter.number)) {
        return true;  // no stored number is that
    }
    bool from_start = filter.since == std::numeric_limits<std::int64_t>::min();
    bool to_end = filter.until == std::numeric_limits<std::int64_t>::max();
    result r = run(db.connection, history_select().c_str(),
                   {from_start ? nullptr : since.c_str(), to_end ? nullptr : until.c_str(),
                    filter.by_number ? number.c_str() : nullptr});
    if (!succeeded(r)) {
        reason = failure_reason(db.connection, r.get());
        return false;
    }
    std::string gbk;
    std::uint64_t largest_position = 0;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        std::uint64_t seq = std::strtoull(PQgetvalue(r.get(), row, 0), nullptr, 10);
        if (history.happened.empty() || history.happened.back().seq != seq)
            history.happened.push_back(transaction_of_row(r.get(), row));
        past_record record;
        record.position = std::strtoull(PQgetvalue(r.get(), row, 4), nullptr, 10);
        if (!image_from_text_array(r.get(), row, 5, record.before, gbk) ||
            !image_from_text_array(r.get(), row, 6, record.after, gbk)) {
            reason = "历史中的值存不进数据文件";
            return false;
        }
        largest_position = std::max(largest_position, record.position);
        past_change& t = history.happened.back();
        t.size_before = t.size_after = largest_position * record_size;
        history.owner.push_back(history.happened.size() - 1);
        history.records.push_back(record);
    }
    return true;
}

bool first_change_time(database_register& db, bool& any, std::int64_t& first, std::string& reason)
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
                        std::string& reason)
{
    // Each position's last image at the moment; a removed one's is null, and only the last
    // positions are ever removed, so the rest are 1, 2, ... in order.
    static const std::string select =
        "SELECT after FROM (SELECT DISTINCT ON (position) position, after FROM labequip.changes WHERE time <= " +
        moment_at("$1") + " ORDER BY position, id DESC) s WHERE after IS NOT NULL ORDER BY position";
    std::string at = std::to_string(moment);
    reason.clear();
    if (!PQsendQueryParams(db.connection, select.c_str(), 1, nullptr, std::vector<const char*>{at.c_str()}.data(),
                           nullptr, nullptr, 0) ||
        !PQsetSingleRowMode(db.connection)) {
        reason = failure_reason(db.connection, nullptr);
        return false;
    }
    bool going = true;
    std::string gbk;
    for (;;) {
        result r(PQgetResult(db.connection));
        if (r == nullptr)
            break;
        ExecStatusType status = PQresultStatus(r.get());
        if (status == PGRES_SINGLE_TUPLE && going) {
            node device{};
            if (!take_array(PQgetvalue(r.get(), 0, 0), device, gbk)) {
                reason = "历史中的值存不进数据文件";
                going = false;
                continue;
            }
            going = take(device);
        } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            reason = failure_reason(db.connection, r.get());
            going = false;
        }
    }
    return going;
}
