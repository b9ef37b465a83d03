// The register in a PostgreSQL database, through libpq. Every statement that carries a value
// takes it as a parameter; the only SQL text built here is made of this file's own constants and
// the fields' names (records/node.h).
#include "records/database_register.h"

#include "text/gbk_characters.h"
#include "text/utf8_to_gbk_remembered.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <functional>
#include <memory>

namespace {

void drop_cache(database_register& db);

// ----- The tables' facts ----------------------------------------------------------------------

constexpr int schema_version = 1;

// The advisory locks, as (class, key): the register held by dialogues (shared) or by a replace
// (exclusive) for a session; and the writers' turn, taken by the trigger for a transaction, so
// that change ids are given in commit order and a session that took every change up to an id
// has missed none before it.
constexpr const char* lock_class = "1818321509";  // "labe"
constexpr const char* register_lock_key = "1";
constexpr const char* writers_lock_key = "2";

// Whether every field's name is a plain SQL identifier (lower-case letters and underscores, one
// or more), so that it stands in the SQL text unquoted.
constexpr bool names_are_identifiers()
{
    for (const field_shape& shape : record_fields) {
        if (shape.name[0] == '\0')
            return false;
        for (const char* c = shape.name; *c != '\0'; ++c)
            if (!((*c >= 'a' && *c <= 'z') || *c == '_'))
                return false;
    }
    return true;
}
static_assert(names_are_identifiers(), "a field's name is its column's in the SQL text");

// "num, kind, ..., handleway", each column prefixed with prefix. The devices table has a column for
// each field, named by the field's name and in record order.
std::string column_list(const char* prefix)
{
    std::string list;
    for (int i = 0; i < field_count; ++i) {
        if (i > 0)
            list += ", ";
        list += prefix;
        list += record_fields[i].name;
    }
    return list;
}

// The ten columns' definitions, each checked to fit its field.
std::string field_definitions()
{
    std::string text;
    for (int i = 0; i < field_count; ++i)
        text += std::string("  ") + record_fields[i].name + " text NOT NULL CHECK (labequip_storable(" +
                record_fields[i].name + ", " + std::to_string(record_fields[i].place.capacity - 1) + ")),\n";
    return text;
}

// The words of every op, as an SQL list: 'add', 'modify', ...
std::string op_words()
{
    std::string words;
    for (change_op op : every_change_op)
        words += (words.empty() ? "'" : ", '") + std::string(op_word(op)) + "'";
    return words;
}

// Everything init makes, each piece only where it is missing (functions and triggers replaced
// by the same), in one transaction that concurrent inits take in turn.
std::string schema_sql()
{
    std::string old_fields = "ARRAY[" + column_list("o.") + "]";
    std::string new_fields = "ARRAY[" + column_list("n.") + "]";
    std::string record_insert =
        "INSERT INTO changes (id, transaction, time, username, op, position, before, after, version)\n";
    std::string writers_turn =
        std::string("PERFORM pg_advisory_xact_lock(") + lock_class + ", " + writers_lock_key + ");\n";
    return std::string("SELECT pg_advisory_xact_lock(") + lock_class + ", " + writers_lock_key + ");\n" +
           // A value the data file can hold: no white space nor control character (as the dialogue
           // reads and import checks them), and at most capacity bytes in GBK. A character GBK
           // lacks makes convert_to fail, which refuses the row too.
           "CREATE OR REPLACE FUNCTION labequip_storable(value text, capacity integer) RETURNS boolean\n"
           "LANGUAGE sql IMMUTABLE STRICT AS $$\n"
           "  SELECT value !~ '[\\u0001-\\u0020\\u007f]' AND octet_length(convert_to(value, 'GBK')) <= capacity\n"
           "$$;\n"
           "CREATE TABLE IF NOT EXISTS labequip_schema (version integer NOT NULL);\n"
           "CREATE TABLE IF NOT EXISTS devices (\n"
           "  position bigint PRIMARY KEY CHECK (position > 0),\n" +
           field_definitions() +
           "  version integer NOT NULL DEFAULT 1\n"
           ");\n"
           "CREATE SEQUENCE IF NOT EXISTS changes_id_seq;\n"
           "CREATE TABLE IF NOT EXISTS changes (\n"
           "  id bigint PRIMARY KEY,\n"
           "  transaction bigint NOT NULL,\n"
           "  time timestamptz NOT NULL,\n"
           "  username text NOT NULL,\n"
           "  op text NOT NULL CHECK (op IN (" +
           op_words() +
           ")),\n"
           "  position bigint NOT NULL,\n"
           "  before text[] CHECK (cardinality(before) = 10),\n"
           "  after text[] CHECK (cardinality(after) = 10),\n"
           "  version integer\n"
           ");\n"
           "REVOKE ALL ON changes, changes_id_seq, labequip_schema FROM PUBLIC;\n"
           // A position is given once; an update raises the version, whoever makes it.
           "CREATE OR REPLACE FUNCTION labequip_device_version() RETURNS trigger LANGUAGE plpgsql AS $$\n"
           "BEGIN\n"
           "  IF NEW.position <> OLD.position THEN\n"
           "    RAISE EXCEPTION '设备的位置不能改变';\n"
           "  END IF;\n"
           "  NEW.version := OLD.version + 1;\n"
           "  RETURN NEW;\n"
           "END $$;\n"
           "CREATE OR REPLACE TRIGGER devices_version BEFORE UPDATE ON devices\n"
           "  FOR EACH ROW EXECUTE FUNCTION labequip_device_version();\n"
           // The history, written with the owner's rights, so that a role that may change devices
           // need not be able to write (or rewrite) changes. The time is the server's, once per
           // transaction, read after the writers' turn so that it increases with the change ids.
           "CREATE OR REPLACE FUNCTION labequip_record_changes() RETURNS trigger LANGUAGE plpgsql\n"
           "SECURITY DEFINER SET search_path FROM CURRENT AS $$\n"
           "DECLARE\n"
           "  what text := coalesce(nullif(current_setting('labequip.op', true), ''), 'outside');\n"
           "  at timestamptz;\n"
           "BEGIN\n  " +
           writers_turn +
           "  at := coalesce(nullif(current_setting('labequip.time', true), '')::timestamptz, clock_timestamp());\n"
           "  PERFORM set_config('labequip.time', at::text, true);\n"
           "  IF TG_OP = 'INSERT' THEN\n"
           // New positions follow the last without a gap: together they are one run, and the one
           // before the run is there (or the run starts at 1). Each is found through the index,
           // whatever the planner knows of the table's size.
           "    IF (SELECT max(position) - min(position) + 1 <> count(*) OR\n"
           "               (min(position) > 1 AND NOT EXISTS (SELECT 1 FROM devices d WHERE d.position = "
           "min(n.position) - 1))\n"
           "        FROM new_rows n) THEN\n"
           "      RAISE EXCEPTION '设备的位置必须从 1 起连续';\n"
           "    END IF;\n    " +
           record_insert +
           "    SELECT nextval('changes_id_seq'), txid_current(), at, session_user, what, n.position, NULL, " +
           new_fields +
           ", n.version\n"
           "    FROM (SELECT * FROM new_rows ORDER BY position) n;\n"
           "  ELSIF TG_OP = 'UPDATE' THEN\n    " +
           record_insert +
           "    SELECT nextval('changes_id_seq'), txid_current(), at, session_user, what, n.position, " + old_fields +
           ", " + new_fields +
           ", n.version\n"
           "    FROM (SELECT * FROM new_rows ORDER BY position) n JOIN old_rows o USING (position);\n"
           "  ELSE\n"
           "    IF EXISTS (SELECT 1 FROM devices WHERE position > (SELECT min(position) FROM old_rows)) THEN\n"
           "      RAISE EXCEPTION '只能删除最后的设备,设备的位置必须连续';\n"
           "    END IF;\n    " +
           record_insert +
           "    SELECT nextval('changes_id_seq'), txid_current(), at, session_user, what, o.position, " + old_fields +
           ", NULL, NULL\n"
           "    FROM (SELECT * FROM old_rows ORDER BY position DESC) o;\n"
           "  END IF;\n"
           "  RETURN NULL;\n"
           "END $$;\n"
           "CREATE OR REPLACE TRIGGER devices_inserted AFTER INSERT ON devices REFERENCING NEW TABLE AS new_rows\n"
           "  FOR EACH STATEMENT EXECUTE FUNCTION labequip_record_changes();\n"
           "CREATE OR REPLACE TRIGGER devices_updated AFTER UPDATE ON devices\n"
           "  REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows\n"
           "  FOR EACH STATEMENT EXECUTE FUNCTION labequip_record_changes();\n"
           "CREATE OR REPLACE TRIGGER devices_deleted AFTER DELETE ON devices REFERENCING OLD TABLE AS old_rows\n"
           "  FOR EACH STATEMENT EXECUTE FUNCTION labequip_record_changes();\n"
           // TRUNCATE would remove devices without a history row.
           "CREATE OR REPLACE FUNCTION labequip_refuse_truncate() RETURNS trigger LANGUAGE plpgsql AS $$\n"
           "BEGIN\n"
           "  RAISE EXCEPTION '不能 TRUNCATE 设备表:请用 DELETE,历史才有记录';\n"
           "END $$;\n"
           "CREATE OR REPLACE TRIGGER devices_truncated BEFORE TRUNCATE ON devices\n"
           "  FOR EACH STATEMENT EXECUTE FUNCTION labequip_refuse_truncate();\n"
           "INSERT INTO labequip_schema (version) SELECT " +
           std::to_string(schema_version) + " WHERE NOT EXISTS (SELECT 1 FROM labequip_schema);\n";
}

// ----- Statements -----------------------------------------------------------------------------

struct result_deleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using result = std::unique_ptr<PGresult, result_deleter>;

// The server's or libpq's reason for a failed statement, its primary message without the line end.
std::string failure_reason(PGconn* connection, const PGresult* r)
{
    const char* primary = r != nullptr ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string text = primary != nullptr ? primary : PQerrorMessage(connection);
    // libpq's own messages run over lines; a notice has one.
    std::string reason;
    for (char c : text) {
        bool blank = c == '\n' || c == '\t' || c == ' ';
        if (!blank)
            reason += c;
        else if (!reason.empty() && reason.back() != ' ')
            reason += ' ';
    }
    while (!reason.empty() && reason.back() == ' ')
        reason.pop_back();
    return reason;
}

std::string sqlstate_of(const PGresult* r)
{
    const char* state = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr ? state : "";
}

// Runs sql with its parameters as text. Returns the result, which the caller checks.
result run(PGconn* connection, const char* sql, const std::vector<const char*>& values = {})
{
    return result(
        PQexecParams(connection, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
}

bool succeeded(const result& r)
{
    ExecStatusType status = PQresultStatus(r.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Runs a statement that must succeed. Returns false with the reason.
bool run_checked(PGconn* connection, const char* sql, std::string& reason, const std::vector<const char*>& values = {})
{
    result r = run(connection, sql, values);
    if (succeeded(r))
        return true;
    reason = failure_reason(connection, r.get());
    return false;
}

// ----- Values across the boundary -------------------------------------------------------------

// Sets the field of fresh (all zero) to the GBK form of the database's UTF-8 value. Returns false
// when it has none or does not fit, which the tables' constraints make impossible.
bool take_value(node& fresh, int i, std::string_view utf8, std::string& gbk)
{
    // ASCII is the same in both, and most values are: those are taken as they are.
    unsigned high = 0;
    for (char c : utf8)
        high |= static_cast<unsigned char>(c) & 0x80;
    std::string_view text = utf8;
    if (high != 0) {
        gbk.clear();
        if (!append_utf8_as_gbk_remembered(gbk, utf8))
            return false;
        text = gbk;
    }
    if (text.size() >= record_fields[i].place.capacity)
        return false;
    set_new_field(fresh, static_cast<field>(i), text);
    return true;
}

// The ten fields of record as the database's UTF-8 values. Returns false when a field's bytes are
// not GBK (possible only in a data file another program wrote).
bool record_values(const node& record, std::string (&values)[field_count])
{
    for (int i = 0; i < field_count; ++i) {
        values[i].clear();
        if (!append_as_utf8(values[i], field_text(record, static_cast<field>(i))))
            return false;
    }
    return true;
}

// ----- Loading --------------------------------------------------------------------------------

// Undoes COPY's text escapes in place: values hold no white space nor control character, so
// only a backslash is escaped in practice, but every escape COPY writes is read.
std::string_view unescape(char* start, char* end)
{
    char* out = start;
    for (char* in = start; in < end; ++in) {
        if (*in != '\\' || in + 1 == end) {
            *out++ = *in;
            continue;
        }
        char c = *++in;
        switch (c) {
        case 'b':
            *out++ = '\b';
            break;
        case 'f':
            *out++ = '\f';
            break;
        case 'n':
            *out++ = '\n';
            break;
        case 'r':
            *out++ = '\r';
            break;
        case 't':
            *out++ = '\t';
            break;
        case 'v':
            *out++ = '\v';
            break;
        default:
            *out++ = c;
            break;
        }
    }
    return {start, static_cast<std::size_t>(out - start)};
}

// What a COPY row gives: the device, and the version it was read at.
using device_taker = std::function<bool(const node& device, std::int64_t version)>;

// Reads one COPY row (position, version, the ten fields; no line end), the count-th, into a record
// handed to take. Returns false with the reason, or with none when take stopped.
bool take_row(char* row, char* end, std::size_t count, const device_taker& take, std::string& gbk, std::string& reason)
{
    std::string_view columns[2 + field_count];
    int found = 0;
    bool escaped = std::memchr(row, '\\', end - row) != nullptr;
    for (char* start = row; found < 2 + field_count; ++found) {
        char* tab = static_cast<char*>(std::memchr(start, '\t', end - start));
        char* stop = tab != nullptr ? tab : end;
        columns[found] = escaped ? unescape(start, stop) : std::string_view(start, stop - start);
        if (tab == nullptr) {
            ++found;
            break;
        }
        start = tab + 1;
    }
    reason.clear();
    if (found != 2 + field_count) {
        reason = "设备表的行格式不对";
        return false;
    }
    if (std::strtoll(std::string(columns[0]).c_str(), nullptr, 10) != static_cast<std::int64_t>(count)) {
        reason = "设备表的位置不连续";
        return false;
    }
    node device{};
    for (int i = 0; i < field_count; ++i)
        if (!take_value(device, i, columns[2 + i], gbk)) {
            reason = std::string("设备表第 ") + std::string(columns[0]) + " 行的 " + record_fields[i].name +
                     " 存不进数据文件";
            return false;
        }
    return take(device, std::strtoll(std::string(columns[1]).c_str(), nullptr, 10));
}

// Reads the rows COPY sends after the statement started it, handing each to take.
bool copy_rows(database_register& db, const device_taker& take, std::string& reason)
{
    std::string gbk;
    std::size_t count = 0;
    for (;;) {
        char* row = nullptr;
        int length = PQgetCopyData(db.connection, &row, 0);
        if (length == -1)
            break;
        if (length < 0) {
            reason = failure_reason(db.connection, nullptr);
            return false;
        }
        std::unique_ptr<char, decltype(&PQfreemem)> kept(row, &PQfreemem);
        char* end = row + length;
        if (end > row && end[-1] == '\n')
            --end;
        if (!take_row(row, end, ++count, take, gbk, reason)) {
            while (PQgetCopyData(db.connection, &row, 0) >= 0)  // the rest, so the session can go on
                PQfreemem(row);
            result(PQgetResult(db.connection));
            return false;
        }
    }
    result end(PQgetResult(db.connection));
    if (PQresultStatus(end.get()) != PGRES_COMMAND_OK) {
        reason = failure_reason(db.connection, end.get());
        return false;
    }
    return true;
}

// Hands every device, in position order, to take, in one snapshot with the last change it
// includes, which last_change is set to. Returns false with the reason, or with none when take
// stopped.
bool read_devices(database_register& db, const device_taker& take, std::int64_t& last_change, std::string& reason)
{
    static const std::string copy =
        "COPY (SELECT position, version, " + column_list("") + " FROM devices ORDER BY position) TO STDOUT";
    PGconn* c = db.connection;
    if (!run_checked(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", reason))
        return false;
    result r = run(c, "SELECT coalesce(max(id), 0) FROM changes");
    if (!succeeded(r)) {
        reason = failure_reason(c, r.get());
        result(PQexec(c, "ROLLBACK"));
        return false;
    }
    last_change = std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
    r = run(c, copy.c_str());
    if (PQresultStatus(r.get()) != PGRES_COPY_OUT) {
        reason = failure_reason(c, r.get());
        result(PQexec(c, "ROLLBACK"));
        return false;
    }
    if (!copy_rows(db, take, reason)) {
        result(PQexec(c, "ROLLBACK"));
        return false;
    }
    return run_checked(c, "COMMIT", reason);
}

// ----- Taking changes -------------------------------------------------------------------------

// Reads a text[] of ten values ("{a,b,...}" as the server writes it) into fresh. Returns false
// when it is not one.
bool take_array(std::string_view array, node& fresh, std::string& gbk)
{
    if (array.size() < 2 || array.front() != '{' || array.back() != '}')
        return false;
    std::size_t at = 1;
    for (int i = 0; i < field_count; ++i) {
        std::string value;
        if (at < array.size() && array[at] == '"') {
            for (++at; at < array.size() && array[at] != '"'; ++at) {
                if (array[at] == '\\')
                    ++at;
                if (at < array.size())
                    value += array[at];
            }
            ++at;
        } else {
            while (at < array.size() && array[at] != ',' && array[at] != '}')
                value += array[at++];
        }
        if (!take_value(fresh, i, value, gbk))
            return false;
        if (at >= array.size() || array[at] != (i + 1 < field_count ? ',' : '}'))
            return false;
        ++at;
    }
    return at == array.size();
}

// Drops the records after position count from the list (it keeps its first count records) and
// their versions.
void cut_list(database_register& db, record_list& list, std::size_t count)
{
    keep_first_records(&list, count);
    if (count >= db.cached) {
        db.later.resize(count - db.cached);
        return;
    }
    db.cached = count;
    db.later.clear();
    for (auto at = db.changed.begin(); at != db.changed.end();)
        at = at->first > count ? db.changed.erase(at) : std::next(at);
}

// Notes the version the record at position (1 to loaded_count) is now read at.
void set_version(database_register& db, std::size_t position, std::int32_t version)
{
    if (position > db.cached)
        db.later[position - db.cached - 1] = version;
    else
        db.changed[position] = version;
}

// Appends a record of the device, read at version, after the last one taken from the database,
// as the next position. Returns false when memory ran out for it.
bool add_device(database_register& db, record_list& list, const node& device, std::int32_t version)
{
    node* record = new_record(&list);
    if (record == nullptr)
        return false;
    std::memcpy(record, &device, record_size);
    append(&list, record);
    db.later.push_back(version);
    return true;
}

enum class applied { done, not_following, failed };

// Applies one change row (position, after or null, version) to the records.
applied apply_change(database_register& db, record_list& list, std::int64_t position, const char* after,
                     std::int64_t version, std::string& gbk)
{
    std::size_t count = loaded_count(db);
    if (after == nullptr) {
        if (position != static_cast<std::int64_t>(count))
            return applied::not_following;
        cut_list(db, list, count - 1);
        return applied::done;
    }
    if (position < 1 || position > static_cast<std::int64_t>(count) + 1)
        return applied::not_following;
    node fresh{};
    if (!take_array(after, fresh, gbk))
        return applied::failed;
    if (position <= static_cast<std::int64_t>(count)) {
        node* record = writable_record(&list, record_at_position(&list, static_cast<std::uint64_t>(position)));
        if (record == nullptr)
            return applied::failed;
        std::memcpy(record, &fresh, record_size);
        set_version(db, static_cast<std::size_t>(position), static_cast<std::int32_t>(version));
        return applied::done;
    }
    return add_device(db, list, fresh, static_cast<std::int32_t>(version)) ? applied::done : applied::failed;
}

// Reads every device again, the list emptied first.
bool reload(database_register& db, record_list& list, std::string& reason)
{
    cut_list(db, list, 0);
    db.seen_change = 0;
    if (load_devices(db, list, reason) == register_open::opened)
        return true;
    if (reason.empty())
        reason = "内存不足";
    return false;
}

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
                         std::string& reason)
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
        reason = "设备的字段不是 GBK 文字,无法存入数据库";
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

// The value of key in a parsed connection string, or empty.
std::string conninfo_value(const PQconninfoOption* options, const char* key)
{
    for (const PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o)
        if (std::strcmp(o->keyword, key) == 0 && o->val != nullptr)
            return o->val;
    return "";
}

struct options_deleter {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};

}  // namespace

bool check_conninfo(const std::string& conninfo, std::string& problem)
{
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, options_deleter> options(PQconninfoParse(conninfo.c_str(), &error));
    if (options == nullptr) {
        std::string why = error != nullptr ? error : "内存不足";
        PQfreemem(error);
        while (!why.empty() && why.back() == '\n')
            why.pop_back();
        problem = "--database 的连接串无法解析(" + why + ")";
        return false;
    }
    if (!conninfo_value(options.get(), "password").empty()) {
        problem = "--database 的连接串里不能写密码(命令行对本机所有用户可见),请把密码写在 ~/.pgpass 中";
        return false;
    }
    return true;
}

std::string database_label(const std::string& conninfo)
{
    std::unique_ptr<PQconninfoOption, options_deleter> options(PQconninfoParse(conninfo.c_str(), nullptr));
    std::string name = conninfo_value(options.get(), "dbname");
    std::string host = conninfo_value(options.get(), "host");
    if (name.empty())
        name = std::getenv("PGDATABASE") != nullptr ? std::getenv("PGDATABASE") : "(默认)";
    std::string label = "数据库“" + name + "”";
    if (!host.empty())
        label += "(主机 " + host + ")";
    return label;
}

namespace {

// Whether the database holds the register's tables, made by init for this schema version: opened,
// no_tables, or unreachable or unreadable with the reason.
register_open check_tables(PGconn* c, std::string& reason)
{
    result r = run(c, "SELECT to_regclass('labequip_schema') IS NOT NULL");
    if (!succeeded(r)) {
        reason = failure_reason(c, r.get());
        return register_open::unreachable;
    }
    if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") != 0)
        return register_open::no_tables;
    r = run(c, "SELECT max(version) FROM labequip_schema");
    if (!succeeded(r)) {
        reason = failure_reason(c, r.get());
        return register_open::unreadable;
    }
    if (std::atoi(PQgetvalue(r.get(), 0, 0)) != schema_version) {
        reason = std::string("数据库中表的版本是 ") + PQgetvalue(r.get(), 0, 0) + ",本程序使用版本 " +
                 std::to_string(schema_version);
        return register_open::unreadable;
    }
    return register_open::opened;
}

}  // namespace

register_open connect_database(const std::string& conninfo, bool need_tables, database_register& db,
                               std::string& reason)
{
    db = database_register{};
    db.connection = PQconnectdb(conninfo.c_str());
    auto give_up = [&](register_open outcome) {
        disconnect_database(db);
        return outcome;
    };
    if (db.connection == nullptr) {
        reason = "内存不足";
        return register_open::unreachable;
    }
    if (PQstatus(db.connection) != CONNECTION_OK) {
        reason = failure_reason(db.connection, nullptr);
        return give_up(register_open::unreachable);
    }
    // The server's notices ("already exists, skipping") are not the user's business.
    PQsetNoticeProcessor(
        db.connection, [](void*, const char*) {}, nullptr);
    if (PQsetClientEncoding(db.connection, "UTF8") != 0) {
        reason = failure_reason(db.connection, nullptr);
        return give_up(register_open::unreachable);
    }
    const char* server_encoding = PQparameterStatus(db.connection, "server_encoding");
    if (server_encoding == nullptr || std::strcmp(server_encoding, "UTF8") != 0) {
        reason = std::string("数据库的编码是 ") + (server_encoding ? server_encoding : "?") + ",不是 UTF8";
        return give_up(register_open::unreadable);
    }
    register_open tables = need_tables ? check_tables(db.connection, reason) : register_open::opened;
    return tables == register_open::opened ? tables : give_up(tables);
}

void disconnect_database(database_register& db)
{
    if (db.connection != nullptr)
        PQfinish(db.connection);
    db.connection = nullptr;
    drop_cache(db);
}

bool init_database(database_register& db, std::string& reason)
{
    std::string sql = "BEGIN;\n" + schema_sql() + "COMMIT;\n";
    result r(PQexec(db.connection, sql.c_str()));
    if (PQresultStatus(r.get()) == PGRES_COMMAND_OK)
        return true;
    reason = failure_reason(db.connection, r.get());
    result(PQexec(db.connection, "ROLLBACK"));
    return false;
}

namespace {

// Tries the register's lock through the server's function named by sql: opened, held_elsewhere
// when another session holds it in a way that excludes this one, lock_failed with the reason.
register_open try_register_lock(database_register& db, const char* sql, std::string& reason)
{
    result r = run(db.connection, sql, {lock_class, register_lock_key});
    if (!succeeded(r)) {
        reason = failure_reason(db.connection, r.get());
        return register_open::lock_failed;
    }
    return std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0 ? register_open::opened : register_open::held_elsewhere;
}

}  // namespace

register_open lock_for_dialogue(database_register& db, std::string& reason)
{
    return try_register_lock(db, "SELECT pg_try_advisory_lock_shared($1::integer, $2::integer)", reason);
}

register_open lock_for_replace(database_register& db, std::string& reason)
{
    return try_register_lock(db, "SELECT pg_try_advisory_lock($1::integer, $2::integer)", reason);
}

namespace {

// What the cache is written in: a piece of entries at a time, few writes and little memory.
constexpr std::size_t cache_piece = 1 << 16;

// An entry of the cache: a device's 105 bytes, the version its row was read at, and the rest of a
// record's room, so that a field's last word read past the device stays in its entry.
constexpr std::size_t cache_stride = sizeof(node);
constexpr std::size_t version_offset = record_size;
static_assert(version_offset + sizeof(std::int32_t) <= cache_stride, "a version fits beside its device");

// The devices being written to the cache, a piece at a time.
struct device_cache {
    storage_file file;
    std::vector<char> pending;  // whole entries, at most a piece of them
    std::uint64_t written = 0;
    std::string reason;  // why the cache could not be made or written
};

bool flush_cache(device_cache& cache)
{
    if (cache.pending.empty())
        return true;
    if (!files.write_at(cache.file, cache.pending.data(), cache.pending.size(), cache.written, cache.reason))
        return false;
    cache.written += cache.pending.size();
    cache.pending.clear();
    return true;
}

// Adds the device, read at version, to the cache. Returns false when a write failed.
bool cache_device(device_cache& cache, const node& device, std::int32_t version)
{
    if (cache.pending.size() + cache_stride > cache_piece && !flush_cache(cache))
        return false;
    if (cache.pending.capacity() < cache_piece)
        cache.pending.reserve(cache_piece);
    std::size_t at = cache.pending.size();
    cache.pending.resize(at + cache_stride);
    std::memcpy(&cache.pending[at], &device, record_size);
    std::memcpy(&cache.pending[at + version_offset], &version, sizeof version);
    return true;
}

// Maps the cache and puts its records in the list, read where they lie.
bool cached_devices_to_list(database_register& db, device_cache& cache, record_list& list, std::string& reason)
{
    if (!flush_cache(cache)) {
        reason = cache.reason;
        return false;
    }
    if (cache.written == 0)
        return true;
    if (!files.map_read_only(db.cache, cache.written, db.cache_map, reason))
        return false;
    db.cached = static_cast<std::size_t>(cache.written / cache_stride);
    append_mapped(&list, db.cache_map.bytes, db.cached, cache_stride);
    return true;
}

// Lets go of the devices' cache: its map, its file and the versions in it.
void drop_cache(database_register& db)
{
    db.cached = 0;
    db.changed.clear();
    if (db.cache_map.length != 0)
        files.unmap(db.cache_map);
    db.cache_map = file_map{};
    files.close(db.cache);
    db.cache = storage_file{};
}

}  // namespace

std::int32_t version_at(const database_register& db, std::size_t position)
{
    if (position > db.cached)
        return db.later[position - db.cached - 1];
    auto found = db.changed.find(position);
    if (found != db.changed.end())
        return found->second;
    std::int32_t version;
    std::memcpy(&version, db.cache_map.bytes + (position - 1) * cache_stride + version_offset, sizeof version);
    return version;
}

register_open load_devices(database_register& db, record_list& list, std::string& reason)
{
    drop_cache(db);
    device_cache cache;
    if (files.create_unnamed(db.cache, cache.reason))
        cache.file = db.cache;
    bool out_of_memory = false;
    std::int64_t last_change = 0;
    bool read = read_devices(
        db,
        [&](const node& device, std::int64_t version) {
            if (cache.file.value != -1)
                return cache_device(cache, device, static_cast<std::int32_t>(version));
            out_of_memory = !add_device(db, list, device, static_cast<std::int32_t>(version));
            return !out_of_memory;
        },
        last_change, reason);
    if (read && cache.file.value != -1)
        read = cached_devices_to_list(db, cache, list, reason);
    if (!read) {
        drop_cache(db);
        db.later.clear();
        return out_of_memory ? register_open::out_of_memory : register_open::unreadable;
    }
    db.seen_change = last_change;
    return register_open::opened;
}

bool read_each_device(database_register& db, const std::function<bool(const node&)>& take, std::string& reason)
{
    std::int64_t last_change = 0;
    return read_devices(
        db, [&](const node& device, std::int64_t) { return take(device); }, last_change, reason);
}

bool take_changes(database_register& db, record_list& list, std::string& reason)
{
    cut_list(db, list, loaded_count(db));  // drops records added here and not committed
    std::string since = std::to_string(db.seen_change);
    result r = run(db.connection, "SELECT id, position, after, version FROM changes WHERE id > $1 ORDER BY id",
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
        if (a == applied::failed) {
            reason = "内存不足,或数据库中的值存不进数据文件";
            return false;
        }
        db.seen_change = std::strtoll(PQgetvalue(r.get(), row, 0), nullptr, 10);
    }
    return true;
}

namespace {

// A moment (microseconds since 1970, UTC) as the server's timestamptz, in SQL.
constexpr const char* moment_sql = "('epoch'::timestamptz + %s::bigint * interval '1 microsecond')";

std::string moment_at(const char* parameter)
{
    char text[128];
    std::snprintf(text, sizeof text, moment_sql, parameter);
    return text;
}

// The image of the device that column of a changes row holds as a text[] of its ten values, or
// none for null.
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
        "WITH numbered AS (SELECT transaction, row_number() OVER (ORDER BY min(id)) AS seq FROM changes "
        "GROUP BY transaction) "
        "SELECT n.seq, (extract(epoch FROM c.time) * 1000000)::bigint, c.username, c.op, c.position, c.before, "
        "c.after FROM changes c JOIN numbered n USING (transaction) "
        "WHERE ($1::bigint IS NULL OR c.time >= " +
        moment_at("$1") +
        ") "
        "AND ($2::bigint IS NULL OR c.time <= " +
        moment_at("$2") +
        ") "
        "AND ($3::text IS NULL OR c.position IN "
        "(SELECT position FROM changes WHERE before[1] = $3::text OR after[1] = $3::text)) "
        "ORDER BY c.id";
    return select;
}

// The transaction of a history row (its number, time, user and op), with no records yet.
journal_transaction transaction_of_row(const PGresult* r, int row)
{
    journal_transaction t;
    t.seq = std::strtoull(PQgetvalue(r, row, 0), nullptr, 10);
    t.time = std::strtoll(PQgetvalue(r, row, 1), nullptr, 10);
    t.user = PQgetvalue(r, row, 2);
    t.op = op_named(PQgetvalue(r, row, 3));
    t.status = transaction_status::done;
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
        journal_record record;
        record.position = std::strtoull(PQgetvalue(r.get(), row, 4), nullptr, 10);
        if (!image_from_text_array(r.get(), row, 5, record.before, gbk) ||
            !image_from_text_array(r.get(), row, 6, record.after, gbk)) {
            reason = "历史中的值存不进数据文件";
            return false;
        }
        largest_position = std::max(largest_position, record.position);
        journal_transaction& t = history.happened.back();
        t.before.size = t.after.size = largest_position * record_size;
        ++t.record_count;
        history.owner.push_back(history.happened.size() - 1);
        history.records.push_back(record);
    }
    return true;
}

bool first_change_time(database_register& db, bool& any, std::int64_t& first, std::string& reason)
{
    result r = run(db.connection, "SELECT (extract(epoch FROM min(time)) * 1000000)::bigint FROM changes");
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
        "SELECT after FROM (SELECT DISTINCT ON (position) position, after FROM changes WHERE time <= " +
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

bool reread_devices(database_register& db, record_list& list, const std::vector<std::int64_t>& positions,
                    std::string& reason)
{
    static const std::string select = "SELECT version, " + column_list("") + " FROM devices WHERE position = $1";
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
        for (int i = 0; i < field_count; ++i)
            if (!take_value(fresh, i, PQgetvalue(r.get(), 0, 1 + i), gbk)) {
                reason = "数据库中的值存不进数据文件";
                return false;
            }
        node* record = writable_record(&list, record_at_position(&list, static_cast<std::uint64_t>(position)));
        if (record == nullptr) {
            reason = "内存不足";
            return false;
        }
        std::memcpy(record, &fresh, record_size);
        set_version(db, static_cast<std::size_t>(position), std::atoi(PQgetvalue(r.get(), 0, 0)));
    }
    return true;
}

commit_result commit_database_change(database_register& db, change_op op, const std::vector<device_change>& changes,
                                     std::string& reason)
{
    constexpr int tries = 5;
    commit_result outcome = commit_result::failed;
    bool retry = true;
    for (int attempt = 0; attempt < tries && retry; ++attempt)
        outcome = try_commit(db, op, changes, retry, reason);
    return outcome;
}
