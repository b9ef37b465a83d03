// labequip check on a register in a database: the changes table's rows follow one another, each
// device's change starting from what its last one left, and the devices table is what the last
// ones left; read in one snapshot, nothing written.
#include "stores/database/internal.h"

#include <cstdlib>

using namespace database_internal;

namespace {

// The transactions in commit order, numbered as the history numbers them, with their time.
constexpr const char* numbered_transactions =
    "numbered AS (SELECT transaction, row_number() OVER (ORDER BY min(id)) AS seq, "
    "(extract(epoch FROM min(time)) * 1000000)::bigint AS at, bool_and(op = 'outside') AS outside "
    "FROM labequip.changes GROUP BY transaction) ";

// Runs a read of the check. Returns false with the server's reason.
bool read_rows(PGconn* c, const std::string& sql, result& r, failure& reason)
{
    r = run(c, sql.c_str());
    if (succeeded(r))
        return true;
    reason = failure_reason(c, r.get());
    return false;
}

std::uint64_t number_at(const result& r, int row, int column)
{
    return std::strtoull(PQgetvalue(r.get(), row, column), nullptr, 10);
}

std::int64_t signed_at(const result& r, int row, int column)
{
    return std::strtoll(PQgetvalue(r.get(), row, column), nullptr, 10);
}

// The changes, the outside ones among them, and the last, into found.
bool count_changes(PGconn* c, register_check& found, failure& reason)
{
    result r;
    if (!read_rows(c,
                   std::string("WITH ") + numbered_transactions +
                       "SELECT count(*), count(*) FILTER (WHERE outside), max(seq), "
                       "(SELECT at FROM numbered ORDER BY seq DESC LIMIT 1) FROM numbered",
                   r, reason))
        return false;
    found.changes = number_at(r, 0, 0);
    found.outside = number_at(r, 0, 1);
    found.any_change = found.changes > 0;
    if (found.any_change)
        found.last = {number_at(r, 0, 2), signed_at(r, 0, 3)};
    return true;
}

// Each change that does not start from what the last change of its device left (or, for a
// device's first, from no device), with that last change: once per change, in commit order. The
// changes that do not follow are found first, and only they are numbered: the server cannot know
// how many transactions the table holds (an import's million rows are one), and joining every row
// to its transaction's number planned on one transaction took minutes.
bool find_unfollowed(PGconn* c, register_check& found, failure& reason)
{
    result r;
    if (!read_rows(c,
                   "WITH chained AS (SELECT transaction, before, lag(after) OVER w AS left_by, "
                   "lag(transaction) OVER w AS previous FROM labequip.changes "
                   "WINDOW w AS (PARTITION BY position ORDER BY id)), "
                   "broken AS (SELECT DISTINCT transaction, previous FROM chained "
                   "WHERE before IS DISTINCT FROM left_by), " +
                       std::string(numbered_transactions) +
                       "SELECT DISTINCT n.seq, n.at, coalesce(p.seq, 0), coalesce(p.at, 0) FROM broken b "
                       "JOIN numbered n ON n.transaction = b.transaction "
                       "LEFT JOIN numbered p ON p.transaction = b.previous ORDER BY 1, 3",
                   r, reason))
        return false;
    for (int row = 0; row < PQntuples(r.get()); ++row)
        found.unfollowed.push_back(
            {{number_at(r, row, 2), signed_at(r, row, 3)}, {number_at(r, row, 0), signed_at(r, row, 1)}});
    return true;
}

// The positions where the devices table is not what the last changes left: a device that differs
// in a field or its version, one the history removed, or one it never added. The first hundred.
bool find_differing(PGconn* c, register_check& found, failure& reason)
{
    static const std::string select =
        "WITH last AS (SELECT DISTINCT ON (position) position, after, version FROM labequip.changes "
        "ORDER BY position, id DESC) "
        "SELECT coalesce(d.position, l.position) FROM labequip.devices d "
        "FULL JOIN (SELECT * FROM last WHERE after IS NOT NULL) l ON l.position = d.position "
        "WHERE d.position IS NULL OR l.position IS NULL OR l.version IS DISTINCT FROM d.version OR "
        "l.after IS DISTINCT FROM ARRAY[" +
        column_list("d.") + "] ORDER BY 1 LIMIT 100";
    result r;
    if (!read_rows(c, select, r, reason))
        return false;
    for (int row = 0; row < PQntuples(r.get()); ++row)
        found.differing_positions.push_back(number_at(r, row, 0));
    found.outside_change = !found.differing_positions.empty();
    return true;
}

}  // namespace

bool check_database_history(database_register& db, register_check& found, failure& reason)
{
    found = register_check{};
    found.history_found = true;
    PGconn* c = db.connection;
    if (!run_checked(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", reason))
        return false;
    bool read =
        count_changes(c, found, reason) && find_unfollowed(c, found, reason) && find_differing(c, found, reason);
    result(PQexec(c, read ? "COMMIT" : "ROLLBACK"));
    return read;
}
