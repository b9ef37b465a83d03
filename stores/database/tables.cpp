// The register's schema and what init makes of it: the devices, the history their triggers
// write, the functions through which the program (and only it) tells what it did, and the
// schema's version; and a register of the first version, its tables in public, moved into it.
#include "stores/database/internal.h"

#include <cstdlib>
#include <cstring>

using namespace database_internal;

namespace database_internal {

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

}  // namespace database_internal

namespace {

// ----- What the schema holds ------------------------------------------------------------------

// The ten columns' definitions, each checked to fit its field.
std::string field_definitions()
{
    std::string text;
    for (int i = 0; i < field_count; ++i)
        text += std::string("  ") + record_fields[i].name + " text NOT NULL CHECK (labequip.storable(" +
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

// "<prefix>num <type>, <prefix>kind <type>, ...": the ten fields as a function's parameters.
std::string field_parameters(const char* prefix, const char* type)
{
    std::string list;
    for (int i = 0; i < field_count; ++i)
        list += std::string(i > 0 ? ", " : "") + prefix + record_fields[i].name + " " + type;
    return list;
}

// "num = <prefix>num, kind = <prefix>kind, ...": an UPDATE's assignments.
std::string field_assignments(const char* prefix)
{
    std::string list;
    for (int i = 0; i < field_count; ++i)
        list += std::string(i > 0 ? ", " : "") + record_fields[i].name + " = " + prefix + record_fields[i].name;
    return list;
}

// The start and end of a write function's body. The op it was called for is told to the history's
// trigger through a table only the owner may write: a session's own settings never reach it, and
// any other writer (the owner's SQL, or a role granted the table itself) is recorded as outside.
// The table's lock first, so that writers take their turns and new positions are theirs.
std::string write_begins(const char* op)
{
    return std::string("  LOCK TABLE labequip.devices IN SHARE ROW EXCLUSIVE MODE;\n"
                       "  INSERT INTO labequip.told_ops (transaction, op) VALUES (txid_current(), ") +
           op + ")\n    ON CONFLICT (transaction) DO UPDATE SET op = EXCLUDED.op;\n";
}
constexpr const char* write_ends = "  DELETE FROM labequip.told_ops WHERE transaction = txid_current();\n";

// A replace's writes wait for no dialogue: they are refused while one holds the register, as the
// program's own replace is (its session holds the lock, which it may take again).
std::string replace_allowed()
{
    return std::string("  IF NOT pg_try_advisory_xact_lock(") + lock_class + ", " + register_lock_key +
           ") THEN\n"
           "    RAISE EXCEPTION USING ERRCODE = '55P03', MESSAGE = '登记册正在对话中使用,不能替换';\n"
           "  END IF;\n";
}

// The functions the register's users are granted in place of the tables: each writes one shape
// of change and records the op it names.
std::string write_functions()
{
    std::string arrays = field_parameters("given_", "text[]");
    std::string texts = field_parameters("given_", "text");
    std::string unnested = "unnest(" + column_list("given_") + ") WITH ORDINALITY AS u(" + column_list("") + ", n)";
    return
        // New devices after the last, in the order given. An import's numbers are checked against
        // every device committed before it and each other, under the table's lock.
        "CREATE OR REPLACE FUNCTION labequip.append_devices(op text, " + arrays +
        ") RETURNS bigint\n"
        "LANGUAGE plpgsql " +
        owner_rights +
        " AS $$\n"
        "DECLARE\n"
        "  last bigint;\n"
        "  clash text;\n"
        "BEGIN\n"
        "  IF op IS NULL OR op NOT IN ('add', 'import', 'replace') THEN\n"
        "    RAISE EXCEPTION 'append_devices: op % is not an append', op;\n"
        "  END IF;\n"
        "  IF op = 'replace' THEN\n" +
        replace_allowed() + "  END IF;\n" + write_begins("op") +
        "  IF op = 'import' THEN\n"
        "    SELECT g.num INTO clash FROM unnest(given_num) AS g(num)\n"
        "      WHERE EXISTS (SELECT 1 FROM labequip.devices d WHERE d.num = g.num) LIMIT 1;\n"
        "    IF clash IS NULL THEN\n"
        "      SELECT g.num INTO clash FROM unnest(given_num) AS g(num) GROUP BY g.num HAVING count(*) > 1 LIMIT 1;\n"
        "    END IF;\n"
        "    IF clash IS NOT NULL THEN\n"
        "      RAISE EXCEPTION USING ERRCODE = '" +
        std::string(number_in_use_state) +
        "', MESSAGE = format('number %s is in the register already', clash), DETAIL = clash;\n"
        "    END IF;\n"
        "  END IF;\n"
        "  SELECT coalesce(max(d.position), 0) INTO last FROM labequip.devices d;\n"
        "  INSERT INTO labequip.devices (position, " +
        column_list("") + ")\n    SELECT last + u.n, " + column_list("u.") + " FROM " + unnested + ";\n" + write_ends +
        "  RETURN last + coalesce(cardinality(given_num), 0);\n"
        "END $$;\n"
        // One pass over a device, only onto the row it read: its position at the version read.
        "CREATE OR REPLACE FUNCTION labequip.rewrite_device(op text, at_position bigint, read_version bigint, " +
        texts +
        ") RETURNS boolean\n"
        "LANGUAGE plpgsql " +
        owner_rights +
        " AS $$\n"
        "DECLARE\n"
        "  done boolean;\n"
        "BEGIN\n"
        "  IF op IS NULL OR op NOT IN ('modify', 'damage') THEN\n"
        "    RAISE EXCEPTION 'rewrite_device: op % is not a pass', op;\n"
        "  END IF;\n" +
        write_begins("op") + "  UPDATE labequip.devices d SET " + field_assignments("given_") +
        "\n    WHERE d.position = at_position AND d.version = read_version;\n"
        "  done := FOUND;\n" +
        write_ends +
        "  RETURN done;\n"
        "END $$;\n"
        // A replace's devices rewritten where they differ, and its last ones removed.
        "CREATE OR REPLACE FUNCTION labequip.replace_devices(positions bigint[], " +
        arrays +
        ") RETURNS void\n"
        "LANGUAGE plpgsql " +
        owner_rights + " AS $$\nBEGIN\n" + replace_allowed() + write_begins("'replace'") +
        "  UPDATE labequip.devices d SET " + field_assignments("u.") + "\n    FROM unnest(positions, " +
        column_list("given_") + ") AS u(position, " + column_list("") + ")\n    WHERE d.position = u.position;\n" +
        write_ends +
        "END $$;\n"
        "CREATE OR REPLACE FUNCTION labequip.remove_devices(positions bigint[]) RETURNS void\n"
        "LANGUAGE plpgsql " +
        owner_rights + " AS $$\nBEGIN\n" + replace_allowed() + write_begins("'replace'") +
        "  DELETE FROM labequip.devices WHERE position = ANY(positions);\n" + write_ends +
        "END $$;\n"
        "REVOKE ALL ON FUNCTION labequip.append_devices, labequip.rewrite_device, labequip.replace_devices,\n"
        "  labequip.remove_devices FROM PUBLIC;\n";
}

// The history's trigger: per statement that changed devices, a row per device touched, written
// with the owner's rights so that a role that may change devices need not be able to write (or
// rewrite) changes. The time is the server's, read once per transaction after the writers' turn
// (so that it increases with the change ids): a transaction's first statement reads the clock,
// its later ones take the time of its changes already written, the last ones.
std::string history_trigger()
{
    std::string old_fields = "ARRAY[" + column_list("o.") + "]";
    std::string new_fields = "ARRAY[" + column_list("n.") + "]";
    std::string record_insert = "INSERT INTO labequip.changes (id, transaction, time, username, op, position, "
                                "before, after, version)\n";
    std::string ids = "nextval('labequip.changes_id_seq'), txid_current(), at, session_user, what, ";
    return std::string("CREATE OR REPLACE FUNCTION labequip.record_changes() RETURNS trigger LANGUAGE plpgsql\n") +
           owner_rights +
           " AS $$\n"
           "DECLARE\n"
           "  what text;\n"
           "  at timestamptz;\n"
           "  last_transaction bigint;\n"
           "BEGIN\n"
           "  PERFORM pg_advisory_xact_lock(" +
           lock_class + ", " + writers_lock_key +
           ");\n"
           "  SELECT t.op INTO what FROM labequip.told_ops t WHERE t.transaction = txid_current();\n"
           "  what := coalesce(what, 'outside');\n"
           "  SELECT c.transaction, c.time INTO last_transaction, at FROM labequip.changes c ORDER BY c.id DESC LIMIT "
           "1;\n"
           "  IF last_transaction IS DISTINCT FROM txid_current() THEN\n"
           "    at := clock_timestamp();\n"
           "  END IF;\n"
           "  IF TG_OP = 'INSERT' THEN\n"
           // New positions follow the last without a gap: together they are one run, and the one
           // before the run is there (or the run starts at 1). Each is found through the index,
           // whatever the planner knows of the table's size.
           "    IF (SELECT max(position) - min(position) + 1 <> count(*) OR\n"
           "               (min(position) > 1 AND NOT EXISTS (SELECT 1 FROM labequip.devices d WHERE d.position = "
           "min(n.position) - 1))\n"
           "        FROM new_rows n) THEN\n"
           "      RAISE EXCEPTION '设备的位置必须从 1 起连续';\n"
           "    END IF;\n    " +
           record_insert + "    SELECT " + ids + "n.position, NULL, " + new_fields +
           ", n.version\n"
           "    FROM (SELECT * FROM new_rows ORDER BY position) n;\n"
           "  ELSIF TG_OP = 'UPDATE' THEN\n    " +
           record_insert + "    SELECT " + ids + "n.position, " + old_fields + ", " + new_fields +
           ", n.version\n"
           "    FROM (SELECT * FROM new_rows ORDER BY position) n JOIN old_rows o USING (position);\n"
           "  ELSE\n"
           "    IF EXISTS (SELECT 1 FROM labequip.devices WHERE position > (SELECT min(position) FROM old_rows)) THEN\n"
           "      RAISE EXCEPTION '只能删除最后的设备,设备的位置必须连续';\n"
           "    END IF;\n    " +
           record_insert + "    SELECT " + ids + "o.position, " + old_fields +
           ", NULL, NULL\n"
           "    FROM (SELECT * FROM old_rows ORDER BY position DESC) o;\n"
           "  END IF;\n"
           "  RETURN NULL;\n"
           "END $$;\n";
}

// Everything the schema holds, each piece made only where it is missing (functions and triggers
// replaced by the same), the schema itself there already. Every name is qualified.
std::string schema_sql()
{
    return std::string(
               // A value the data file can hold: no white space nor control character (as the
               // dialogue reads and import checks them), and at most capacity bytes in GBK. A
               // character GBK lacks makes convert_to fail, which refuses the row too. Called for
               // every column of every row, so it names the catalog's functions and operators
               // rather than setting a search path.
               "CREATE OR REPLACE FUNCTION labequip.storable(value text, capacity integer) RETURNS boolean\n"
               "LANGUAGE sql IMMUTABLE STRICT AS $$\n"
               "  SELECT value OPERATOR(pg_catalog.!~) '[\\u0001-\\u0020\\u007f]' AND\n"
               "    pg_catalog.octet_length(pg_catalog.convert_to(value, 'GBK')) OPERATOR(pg_catalog.<=) capacity\n"
               "$$;\n"
               // The version, and a digest of the SQL that made the schema: init run again by the
               // same program finds it and changes nothing.
               "CREATE TABLE IF NOT EXISTS labequip.schema_version (version integer NOT NULL, made_by text);\n"
               // A row's version is given once, from a sequence, by every insert and update: a
               // pass that read a device commits onto no other, even at its position.
               "CREATE SEQUENCE IF NOT EXISTS labequip.versions;\n"
               "CREATE TABLE IF NOT EXISTS labequip.devices (\n"
               "  position bigint PRIMARY KEY CHECK (position > 0),\n") +
           field_definitions() +
           "  version bigint NOT NULL DEFAULT 0\n"
           ");\n"
           "CREATE INDEX IF NOT EXISTS devices_num ON labequip.devices (num);\n"
           "CREATE SEQUENCE IF NOT EXISTS labequip.changes_id_seq;\n"
           "CREATE TABLE IF NOT EXISTS labequip.changes (\n"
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
           "  version bigint\n"
           ");\n"
           // The op a write function was called for, for the length of its statements.
           "CREATE UNLOGGED TABLE IF NOT EXISTS labequip.told_ops (transaction bigint PRIMARY KEY, op text NOT NULL);\n"
           // How many transactions the table holds, told rather than sampled: an import's million
           // rows are one, so a sample sees one and the server planned every query that groups
           // by transaction for one, nesting a scan of the table in each (a history of a million
           // devices took 160 s, a check over 600 s; told so, 3.4 s and 3.8 s).
           "ALTER TABLE labequip.changes ALTER COLUMN transaction SET (n_distinct = -0.5);\n"
           "REVOKE ALL ON labequip.changes, labequip.changes_id_seq, labequip.versions, labequip.told_ops,\n"
           "  labequip.schema_version FROM PUBLIC;\n"
           // A position is given once; every insert and update takes the next version.
           "CREATE OR REPLACE FUNCTION labequip.stamp_version() RETURNS trigger LANGUAGE plpgsql\n" +
           owner_rights +
           " AS $$\n"
           "BEGIN\n"
           "  IF TG_OP = 'UPDATE' AND NEW.position <> OLD.position THEN\n"
           "    RAISE EXCEPTION '设备的位置不能改变';\n"
           "  END IF;\n"
           "  NEW.version := nextval('labequip.versions');\n"
           "  RETURN NEW;\n"
           "END $$;\n"
           "CREATE OR REPLACE TRIGGER devices_version BEFORE INSERT OR UPDATE ON labequip.devices\n"
           "  FOR EACH ROW EXECUTE FUNCTION labequip.stamp_version();\n" +
           history_trigger() +
           "CREATE OR REPLACE TRIGGER devices_inserted AFTER INSERT ON labequip.devices REFERENCING NEW TABLE AS "
           "new_rows\n"
           "  FOR EACH STATEMENT EXECUTE FUNCTION labequip.record_changes();\n"
           "CREATE OR REPLACE TRIGGER devices_updated AFTER UPDATE ON labequip.devices\n"
           "  REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows\n"
           "  FOR EACH STATEMENT EXECUTE FUNCTION labequip.record_changes();\n"
           "CREATE OR REPLACE TRIGGER devices_deleted AFTER DELETE ON labequip.devices REFERENCING OLD TABLE AS "
           "old_rows\n"
           "  FOR EACH STATEMENT EXECUTE FUNCTION labequip.record_changes();\n"
           // TRUNCATE would remove devices without a history row.
           "CREATE OR REPLACE FUNCTION labequip.refuse_truncate() RETURNS trigger LANGUAGE plpgsql AS $$\n"
           "BEGIN\n"
           "  RAISE EXCEPTION '不能 TRUNCATE 设备表:请用 DELETE,历史才有记录';\n"
           "END $$;\n"
           "CREATE OR REPLACE TRIGGER devices_truncated BEFORE TRUNCATE ON labequip.devices\n"
           "  FOR EACH STATEMENT EXECUTE FUNCTION labequip.refuse_truncate();\n" +
           write_functions() + scans_schema_sql() + "INSERT INTO labequip.schema_version (version) SELECT " +
           std::to_string(schema_version) +
           " WHERE NOT EXISTS (SELECT 1 FROM labequip.schema_version);\n"
           "UPDATE labequip.schema_version SET version = " +
           std::to_string(schema_version) + " WHERE version <> " + std::to_string(schema_version) + ";\n";
}

// A register of the first version moved into the schema, made just now: its tables and their
// sequence as they are (every change row and id kept), the check of a value's fit with them
// (the columns' constraints name it), the versions as wide as the sequence gives them and the
// sequence past every version given; its triggers are then replaced by schema_sql's, and what it
// kept in public besides goes.
std::string moved_from_public()
{
    return "ALTER TABLE public.devices SET SCHEMA labequip;\n"
           "ALTER TABLE public.changes SET SCHEMA labequip;\n"
           "ALTER SEQUENCE public.changes_id_seq SET SCHEMA labequip;\n"
           "ALTER FUNCTION public.labequip_storable(text, integer) SET SCHEMA labequip;\n"
           "ALTER FUNCTION labequip.labequip_storable(text, integer) RENAME TO storable;\n"
           "ALTER TABLE labequip.devices ALTER COLUMN version TYPE bigint, ALTER COLUMN version SET DEFAULT 0;\n"
           "ALTER TABLE labequip.changes ALTER COLUMN version TYPE bigint;\n"
           "CREATE SEQUENCE labequip.versions;\n"
           "SELECT pg_catalog.setval('labequip.versions', GREATEST((SELECT pg_catalog.max(version) FROM "
           "labequip.devices), (SELECT pg_catalog.max(version) FROM labequip.changes), 0) OPERATOR(pg_catalog.+) 1, "
           "false);\n";
}
constexpr const char* public_leftovers = "DROP FUNCTION public.labequip_device_version();\n"
                                         "DROP FUNCTION public.labequip_record_changes();\n"
                                         "DROP FUNCTION public.labequip_refuse_truncate();\n"
                                         "DROP TABLE public.labequip_schema;\n";

// ----- What init finds ------------------------------------------------------------------------

// What the database holds of a register, as init finds it.
struct found_schema {
    bool schema = false;          // a schema of the register's name
    bool register_table = false;  // holding the register's version table
    int version = 0;              // the version it records
    bool current = false;         // made by this program's schema_sql, as it is
    bool owned = false;           // the session's role owns the schema (or is a member of its owner)
    std::string owner;            // the schema's owner
    bool first_version = false;   // a register of the first version in public
    bool first_owned = false;     // whose devices table the role owns
    bool may_create = false;      // the role may make a schema in the database
    std::string role;             // the session's role
    std::string database;         // the database's name
    std::string first_owner;      // the owner of the first version's devices table
};

// Reads what init finds, in the transaction init holds. Returns false with the server's reason.
bool find_schema(PGconn* c, found_schema& found, failure& reason)
{
    result r =
        run(c, "SELECT n.oid IS NOT NULL, pg_catalog.to_regclass('labequip.schema_version') IS NOT NULL,\n"
               "  coalesce(pg_catalog.pg_has_role(current_user, n.nspowner, 'USAGE'), false),\n"
               "  coalesce(pg_catalog.pg_get_userbyid(n.nspowner), ''),\n"
               "  pg_catalog.to_regclass('public.labequip_schema') IS NOT NULL AND\n"
               "    pg_catalog.to_regclass('public.devices') IS NOT NULL AND\n"
               "    pg_catalog.to_regclass('public.changes') IS NOT NULL,\n"
               "  coalesce((SELECT pg_catalog.pg_has_role(current_user, t.relowner, 'USAGE') FROM pg_catalog.pg_class "
               "t WHERE t.oid OPERATOR(pg_catalog.=) pg_catalog.to_regclass('public.devices')), false),\n"
               "  pg_catalog.has_database_privilege(pg_catalog.current_database(), 'CREATE'),\n"
               "  current_user, pg_catalog.current_database(),\n"
               "  coalesce((SELECT pg_catalog.pg_get_userbyid(t.relowner) FROM pg_catalog.pg_class t WHERE t.oid "
               "OPERATOR(pg_catalog.=) pg_catalog.to_regclass('public.devices')), '')\n"
               "FROM (SELECT 1) one LEFT JOIN pg_catalog.pg_namespace n ON n.nspname OPERATOR(pg_catalog.=) "
               "'labequip'");
    if (!succeeded(r)) {
        reason = failure_reason(c, r.get());
        return false;
    }
    auto yes = [&](int column) { return std::strcmp(PQgetvalue(r.get(), 0, column), "t") == 0; };
    found.schema = yes(0);
    found.register_table = yes(1);
    found.owned = yes(2);
    found.owner = PQgetvalue(r.get(), 0, 3);
    found.first_version = yes(4);
    found.first_owned = yes(5);
    found.may_create = yes(6);
    found.role = PQgetvalue(r.get(), 0, 7);
    found.database = PQgetvalue(r.get(), 0, 8);
    found.first_owner = PQgetvalue(r.get(), 0, 9);
    if (!found.register_table)
        return true;
    // The register's own table, which only its owner and those granted it may read.
    std::string made_by = schema_sql();
    r = run(c,
            "SELECT coalesce(max(version), 0), coalesce(bool_and(made_by = md5($1)), false) FROM "
            "labequip.schema_version",
            {made_by.c_str()});
    if (succeeded(r)) {
        found.version = std::atoi(PQgetvalue(r.get(), 0, 0));
        found.current = yes(1);
        return true;
    }
    result(PQexec(c, "ROLLBACK TO SAVEPOINT found"));
    return true;
}

// The SQL init runs on what it found, or none with the reason it refuses.
bool init_sql(const found_schema& found, std::string& sql, failure& reason)
{
    if (found.schema && !found.register_table) {
        reason = {failure_kind::foreign_schema, found.database};
        return false;
    }
    if (found.schema && !found.owned) {
        reason = {failure_kind::not_register_owner, found.owner + " " + found.role};
        return false;
    }
    if (found.schema && found.version > schema_version) {
        reason = {failure_kind::tables_version, std::to_string(found.version) + " " + std::to_string(schema_version)};
        return false;
    }
    if (found.schema) {
        sql = found.current ? "" : schema_sql();
        return true;
    }
    if (!found.may_create) {
        reason = {failure_kind::may_not_make_schema, found.role + " " + found.database};
        return false;
    }
    if (found.first_version && !found.first_owned) {
        reason = {failure_kind::not_register_owner, found.first_owner + " " + found.role};
        return false;
    }
    sql = "CREATE SCHEMA labequip;\n" + (found.first_version ? moved_from_public() : std::string()) + schema_sql() +
          (found.first_version ? public_leftovers : "");
    return true;
}

}  // namespace

bool init_database(database_register& db, failure& reason)
{
    // Concurrent inits take their turns; the writers' turn is the history trigger's too.
    std::string turn =
        std::string("SELECT pg_catalog.pg_advisory_xact_lock(") + lock_class + ", " + writers_lock_key + ")";
    if (!run_checked(db.connection, "BEGIN", reason))
        return false;
    found_schema found;
    std::string sql;
    bool made = run_checked(db.connection, turn.c_str(), reason) &&
                run_checked(db.connection, "SAVEPOINT found", reason) && find_schema(db.connection, found, reason) &&
                init_sql(found, sql, reason);
    if (made && !sql.empty()) {
        result r(PQexec(db.connection, sql.c_str()));
        made = PQresultStatus(r.get()) == PGRES_COMMAND_OK || PQresultStatus(r.get()) == PGRES_TUPLES_OK;
        if (!made)
            reason = failure_reason(db.connection, r.get());
        std::string made_by = schema_sql();
        made = made && run_checked(db.connection, "UPDATE labequip.schema_version SET made_by = md5($1)", reason,
                                   {made_by.c_str()});
    }
    if (made && run_checked(db.connection, "COMMIT", reason))
        return true;
    result(PQexec(db.connection, "ROLLBACK"));
    return false;
}
