// The register's tables and what init makes of them: the devices, the history their triggers
// write, and the schema's version.
#include "stores/database/internal.h"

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
           "  FOR EACH STATEMENT EXECUTE FUNCTION labequip_refuse_truncate();\n" +
           scans_schema_sql() + "INSERT INTO labequip_schema (version) SELECT " + std::to_string(schema_version) +
           " WHERE NOT EXISTS (SELECT 1 FROM labequip_schema);\n";
}

}  // namespace

bool init_database(database_register& db, failure& reason)
{
    std::string sql = "BEGIN;\n" + schema_sql() + "COMMIT;\n";
    result r(PQexec(db.connection, sql.c_str()));
    if (PQresultStatus(r.get()) == PGRES_COMMAND_OK)
        return true;
    reason = failure_reason(db.connection, r.get());
    result(PQexec(db.connection, "ROLLBACK"));
    return false;
}
