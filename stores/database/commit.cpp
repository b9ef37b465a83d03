// Committing a change as one transaction, its rows sent in batches, retried when the server
// aborts it for concurrency.
#include "stores/database/internal.h"

#include <cstring>

using namespace database_internal;

namespace {

// Whether the server aborted the transaction for concurrency, so that it is worth trying again.
bool worth_retrying(const PGresult* r)
{
    std::string state = sqlstate_of(r);
    return state == "40001" || state == "40P01";
}

// Appends value to an array literal's text ("{...}"), quoted, its quotes and backslashes escaped:
// the array is a parameter's value, never SQL text.
void add_element(std::string& array, std::string_view value)
{
    array += array.size() > 1 ? ",\"" : "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            array += '\\';
        array += c;
    }
    array += '"';
}

// Rows gathered for one statement: a position array and the ten fields' arrays.
struct row_batch {
    std::string arrays[1 + field_count];
    std::size_t rows = 0;
};

void start_batch(row_batch& batch)
{
    for (std::string& array : batch.arrays)
        array = "{";
    batch.rows = 0;
}

// Adds a row to the batch. Returns false when a field's bytes are not GBK.
bool add_row(row_batch& batch, std::int64_t position, const node& record, std::string (&values)[field_count])
{
    if (!record_values(record, values))
        return false;
    add_element(batch.arrays[0], std::to_string(position));
    for (int i = 0; i < field_count; ++i)
        add_element(batch.arrays[1 + i], values[i]);
    ++batch.rows;
    return true;
}

// The rows of a batch, as a FROM item "u" with columns position, num, ..., handleway.
std::string unnested_rows()
{
    std::string text = "unnest($1::bigint[]";
    for (int i = 0; i < field_count; ++i)
        text += ", $" + std::to_string(i + 2) + "::text[]";
    return text + ") AS u(position, " + column_list("") + ")";
}

// Rows are sent this many to a statement: few round trips, and arrays of a few megabytes.
constexpr std::size_t batch_rows = 20000;

// The statements a commit sends, made once.
struct commit_statements {
    std::string insert_batch;    // new devices, positions given
    std::string update_batch;    // changes whose version is not checked
    std::string update_checked;  // one change, if its row is still at the version read
    const char* remove_checked;
    const char* remove_batch;
};

const commit_statements& statements()
{
    static const commit_statements made = [] {
        commit_statements s;
        s.insert_batch = "INSERT INTO devices (position, " + column_list("") + ") SELECT * FROM " + unnested_rows();
        s.update_batch = "UPDATE devices d SET ";
        s.update_checked = "UPDATE devices SET ";
        for (int i = 0; i < field_count; ++i) {
            std::string column = std::string(i > 0 ? ", " : "") + record_fields[i].name;
            s.update_batch += column + " = u." + record_fields[i].name;
            s.update_checked += column + " = $" + std::to_string(i + 3);
        }
        s.update_batch += " FROM " + unnested_rows() + " WHERE d.position = u.position";
        s.update_checked += " WHERE position = $1 AND version = $2";
        s.remove_checked = "DELETE FROM devices WHERE position = $1 AND version = $2";
        s.remove_batch = "DELETE FROM devices WHERE position = ANY($1::bigint[])";
        return s;
    }();
    return made;
}

// Sends the batch with sql, its arrays closed, and starts the next. Returns false, the server's
// answer in r.
bool send_batch(PGconn* c, row_batch& batch, const std::string& sql, result& r)
{
    std::vector<const char*> parameters;
    for (std::string& array : batch.arrays) {
        array += '}';
        parameters.push_back(array.c_str());
    }
    r = run(c, sql.c_str(), parameters);
    start_batch(batch);
    return succeeded(r);
}

// Begins the commit's transaction, names its op for the trigger and reads the position the next
// new device takes. Adds take the table's lock first, so that position is theirs until they
// commit. Returns false, the server's answer in r.
bool begin_commit(PGconn* c, change_op op, bool adds, std::int64_t& next_position, result& r)
{
    // Few round trips: 200 devices added from a pipe spend most of their time waiting on them.
    r = result(PQexec(c, adds ? "BEGIN; LOCK TABLE devices IN SHARE ROW EXCLUSIVE MODE" : "BEGIN"));
    if (!succeeded(r))
        return false;
    r = run(c, "SELECT set_config('labequip.op', $1, true), coalesce(max(position), 0) + 1 FROM devices",
            {op_word(op)});
    if (!succeeded(r))
        return false;
    next_position = std::strtoll(PQgetvalue(r.get(), 0, 1), nullptr, 10);
    return true;
}

// The rows of a commit's changes whose version is not checked, gathered for their batches.
struct commit_rows {
    row_batch inserts;
    row_batch updates;
    std::string removed = "{";  // positions, as an array's text
    std::int64_t next_position = 0;
};

// A commit's one try: committed, conflict, refused (retry asked when worth it) or lost. Changes
// whose version is checked go one statement each, the rest in batches.
commit_result try_commit(database_register& db, change_op op, const std::vector<device_change>& changes, bool& retry,
                         failure& reason)
{
    retry = false;
    PGconn* c = db.connection;
    const commit_statements& sql = statements();
    auto lost_or = [&](commit_result outcome) { return PQstatus(c) == CONNECTION_BAD ? commit_result::lost : outcome; };
    auto refuse = [&](const result& r) {
        reason = failure_reason(c, r.get());
        retry = worth_retrying(r.get());
        result(PQexec(c, "ROLLBACK"));
        return lost_or(commit_result::failed);
    };
    auto not_gbk = [&] {
        reason = {failure_kind::field_not_gbk, ""};
        result(PQexec(c, "ROLLBACK"));
        return lost_or(commit_result::failed);
    };

    bool adds = false;
    for (const device_change& change : changes)
        adds = adds || change.position == 0;
    result r;
    commit_rows rows;
    if (!begin_commit(c, op, adds, rows.next_position, r))
        return refuse(r);
    start_batch(rows.inserts);
    start_batch(rows.updates);
    std::string values[field_count];
    for (const device_change& change : changes) {
        if (change.position == 0) {
            if (!add_row(rows.inserts, rows.next_position++, *change.after, values))
                return not_gbk();
            if (rows.inserts.rows == batch_rows && !send_batch(c, rows.inserts, sql.insert_batch, r))
                return refuse(r);
        } else if (change.version_read == 0 && change.removed) {
            add_element(rows.removed, std::to_string(change.position));
        } else if (change.version_read == 0) {
            if (!add_row(rows.updates, change.position, *change.after, values))
                return not_gbk();
            if (rows.updates.rows == batch_rows && !send_batch(c, rows.updates, sql.update_batch, r))
                return refuse(r);
        } else {
            std::string position = std::to_string(change.position);
            std::string version = std::to_string(change.version_read);
            std::vector<const char*> parameters{position.c_str(), version.c_str()};
            if (!change.removed) {
                if (!record_values(*change.after, values))
                    return not_gbk();
                for (const std::string& value : values)
                    parameters.push_back(value.c_str());
            }
            r = run(c, change.removed ? sql.remove_checked : sql.update_checked.c_str(), parameters);
            if (!succeeded(r))
                return refuse(r);
            if (std::strcmp(PQcmdTuples(r.get()), "1") != 0) {
                result(PQexec(c, "ROLLBACK"));
                return lost_or(commit_result::conflict);
            }
        }
    }
    if (rows.updates.rows > 0 && !send_batch(c, rows.updates, sql.update_batch, r))
        return refuse(r);
    if (rows.inserts.rows > 0 && !send_batch(c, rows.inserts, sql.insert_batch, r))
        return refuse(r);
    if (rows.removed.size() > 1) {
        rows.removed += "}";
        r = run(c, sql.remove_batch, {rows.removed.c_str()});
        if (!succeeded(r))
            return refuse(r);
    }
    r = run(c, "COMMIT");
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        reason = failure_reason(c, r.get());
        retry = worth_retrying(r.get());
        return lost_or(commit_result::failed);
    }
    return commit_result::committed;
}

}  // namespace

commit_result commit_database_change(database_register& db, change_op op, const std::vector<device_change>& changes,
                                     failure& reason)
{
    constexpr int tries = 5;
    commit_result outcome = commit_result::failed;
    bool retry = true;
    for (int attempt = 0; attempt < tries && retry; ++attempt)
        outcome = try_commit(db, op, changes, retry, reason);
    if (outcome == commit_result::lost)
        reason.kind = failure_kind::connection_lost;  // found by the session's status after the reason was taken
    return outcome;
}
