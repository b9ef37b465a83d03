// Committing a change as one transaction, its rows sent in batches, retried when the server
// aborts it for concurrency.
#include "stores/database/internal.h"

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

using namespace database_internal;

namespace {

// Whether the server aborted the transaction for concurrency, so that it is worth trying again.
bool worth_retrying(const PGresult* r)
{
    std::string state = sqlstate_of(r);
    return state == "40001" || state == "40P01";
}

// Waits before the next try of a commit the server aborted for concurrency, longer after each
// try (10, 20, 40, 80 ms) and by as much again at random, so that the sessions that met do not
// meet again at once.
void wait_before_retry(int tries_made)
{
    static std::minstd_rand spread(std::random_device{}());
    int wait = 10 << (tries_made - 1);
    std::uniform_int_distribution<int> extra(0, wait);
    std::this_thread::sleep_for(std::chrono::milliseconds(wait + extra(spread)));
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

// Rows are sent this many to a statement: few round trips, and arrays of a few megabytes.
constexpr std::size_t batch_rows = 20000;

// The statements a commit sends, made once: each calls one of the register's write functions,
// which the users are granted in place of the tables and which tell the history the op.
struct commit_statements {
    std::string append;   // new devices after the last: the op, the ten fields' arrays
    std::string rewrite;  // one pass, if its row is still the one read: op, position, version, fields
    std::string replace;  // a replace's changed devices: positions and the fields' arrays
    const char* remove;   // a replace's last devices removed: positions
};

// "$first::type, ..., $(first + count - 1)::type".
std::string parameters_from(int first, int count, const char* type)
{
    std::string list;
    for (int i = 0; i < count; ++i)
        list += std::string(i > 0 ? ", $" : "$") + std::to_string(first + i) + "::" + type;
    return list;
}

const commit_statements& statements()
{
    static const commit_statements made = [] {
        commit_statements s;
        s.append = "SELECT labequip.append_devices($1::text, " + parameters_from(2, field_count, "text[]") + ")";
        s.rewrite = "SELECT labequip.rewrite_device($1::text, $2::bigint, $3::bigint, " +
                    parameters_from(4, field_count, "text") + ")";
        s.replace = "SELECT labequip.replace_devices($1::bigint[], " + parameters_from(2, field_count, "text[]") + ")";
        s.remove = "SELECT labequip.remove_devices($1::bigint[])";
        return s;
    }();
    return made;
}

// Sends the batch with sql, its arrays closed (with its positions, or for new devices without),
// and starts the next. Returns false, the server's answer in r.
bool send_batch(PGconn* c, row_batch& batch, const std::string& sql, const char* op, result& r)
{
    std::vector<const char*> parameters;
    if (op != nullptr)
        parameters.push_back(op);
    for (std::size_t i = op != nullptr ? 1 : 0; i < std::size(batch.arrays); ++i) {
        batch.arrays[i] += '}';
        parameters.push_back(batch.arrays[i].c_str());
    }
    r = run(c, sql.c_str(), parameters);
    start_batch(batch);
    return succeeded(r);
}

// The statements a commit of changes sends: its new devices, its changed ones and its removed
// ones in batches, and each checked pass in one of its own.
std::size_t statements_needed(const std::vector<device_change>& changes)
{
    std::size_t inserts = 0, updates = 0, checked = 0;
    bool removes = false;
    for (const device_change& change : changes) {
        if (change.position == 0)
            ++inserts;
        else if (change.removed)
            removes = true;
        else if (change.version_read == 0)
            ++updates;
        else
            ++checked;
    }
    auto batches = [](std::size_t rows) { return (rows + batch_rows - 1) / batch_rows; };
    return batches(inserts) + batches(updates) + (removes ? 1 : 0) + checked;
}

// The rows of a commit's changes whose version is not checked, gathered for their batches.
struct commit_rows {
    row_batch inserts;
    row_batch updates;
    std::string removed = "{";  // positions, as an array's text
};

// A commit's one try: committed, conflict, refused (retry asked when worth it) or lost. A commit
// of one statement is that statement's own transaction (one round trip, as 200 devices added
// from a pipe need); a longer one is wrapped in one. Changes whose version is checked go one
// statement each, the rest in batches. devices_after: the devices the register held as an add
// committed.
commit_result try_commit(database_register& db, change_op op, const std::vector<device_change>& changes, bool& retry,
                         std::int64_t& devices_after, failure& reason)
{
    retry = false;
    PGconn* c = db.connection;
    const commit_statements& sql = statements();
    bool wrapped = statements_needed(changes) > 1;
    auto lost_or = [&](commit_result outcome) { return PQstatus(c) == CONNECTION_BAD ? commit_result::lost : outcome; };
    auto give_up = [&] {
        if (wrapped)
            result(PQexec(c, "ROLLBACK"));
    };
    auto refuse = [&](const result& r) {
        reason = failure_reason(c, r.get());
        retry = worth_retrying(r.get());
        give_up();
        return lost_or(commit_result::failed);
    };
    auto not_gbk = [&] {
        reason = {failure_kind::field_not_gbk, ""};
        give_up();
        return lost_or(commit_result::failed);
    };
    const char* op_text = op_word(op);
    result r;
    auto appended = [&] {
        devices_after = std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
        return true;
    };
    if (wrapped && !succeeded(r = run(c, "BEGIN")))
        return refuse(r);
    commit_rows rows;
    start_batch(rows.inserts);
    start_batch(rows.updates);
    std::string values[field_count];
    for (const device_change& change : changes) {
        if (change.position == 0) {
            if (!add_row(rows.inserts, 0, *change.after, values))
                return not_gbk();
            if (rows.inserts.rows == batch_rows && !(send_batch(c, rows.inserts, sql.append, op_text, r) && appended()))
                return refuse(r);
        } else if (change.removed) {
            add_element(rows.removed, std::to_string(change.position));
        } else if (change.version_read == 0) {
            if (!add_row(rows.updates, change.position, *change.after, values))
                return not_gbk();
            if (rows.updates.rows == batch_rows && !send_batch(c, rows.updates, sql.replace, nullptr, r))
                return refuse(r);
        } else {
            std::string position = std::to_string(change.position);
            std::string version = std::to_string(change.version_read);
            std::vector<const char*> parameters{op_text, position.c_str(), version.c_str()};
            if (!record_values(*change.after, values))
                return not_gbk();
            for (const std::string& value : values)
                parameters.push_back(value.c_str());
            r = run(c, sql.rewrite.c_str(), parameters);
            if (!succeeded(r))
                return refuse(r);
            if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") != 0) {
                give_up();
                return lost_or(commit_result::conflict);
            }
        }
    }
    if (rows.updates.rows > 0 && !send_batch(c, rows.updates, sql.replace, nullptr, r))
        return refuse(r);
    if (rows.inserts.rows > 0 && !(send_batch(c, rows.inserts, sql.append, op_text, r) && appended()))
        return refuse(r);
    if (rows.removed.size() > 1) {
        rows.removed += "}";
        r = run(c, sql.remove, {rows.removed.c_str()});
        if (!succeeded(r))
            return refuse(r);
    }
    if (!wrapped)
        return commit_result::committed;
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
                                     failure& reason, std::int64_t* devices_after)
{
    constexpr int tries = 5;
    commit_result outcome = commit_result::failed;
    bool retry = true;
    std::int64_t held = 0;
    for (int attempt = 0; attempt < tries && retry; ++attempt) {
        if (attempt > 0)
            wait_before_retry(attempt);
        outcome = try_commit(db, op, changes, retry, held, reason);
    }
    if (outcome == commit_result::lost)
        reason.kind = failure_kind::connection_lost;  // found by the session's status after the reason was taken
    if (devices_after != nullptr)
        *devices_after = held;
    return outcome;
}
