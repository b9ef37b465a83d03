// What the pieces of the register in a database share, and nothing outside this folder includes:
// the tables' facts, statements and their failures, values across the boundary, reading every
// device, the versions the records were read at, and the cache. Every statement that carries a
// value takes it as a parameter; the only SQL text built here is made of this folder's own
// constants and the fields' names (records/node.h).
#pragma once

#include "stores/database/database_register.h"

#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace database_internal {

// ----- The tables' facts ----------------------------------------------------------------------

// The version of the register's schema: 1 kept its tables in public; 2 keeps them in the
// register's schema, labequip, which every statement names.
constexpr int schema_version = 2;

// Whether every field's name is a plain SQL identifier (lower-case letters and underscores, one
// or more), so that it stands in the SQL text unquoted: the devices table has a column for each
// field, named by the field's name (records/node.h) and in record order.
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

// The advisory locks, as (class, key): the register held by dialogues (shared) or by a replace
// (exclusive) for a session; and the writers' turn, taken by the trigger for a transaction, so
// that change ids are given in commit order and a session that took every change up to an id
// has missed none before it.
constexpr const char* lock_class = "1818321509";  // "labe"
constexpr const char* register_lock_key = "1";
constexpr const char* writers_lock_key = "2";

// The SQLSTATE append_devices raises for an import's number already in the register (or twice in
// the import), the number in its detail: a class of the register's own.
constexpr const char* number_in_use_state = "LQ001";

// "num, kind, ..., handleway", each column prefixed with prefix.
std::string column_list(const char* prefix);

// What every function that runs with the owner's rights is declared with: its search path fixed,
// the register's schema after the catalog and the session's temporary schema last, so that no
// object a user makes (in public or pg_temp) stands in for one of the register's or the catalog's.
constexpr const char* owner_rights = "SECURITY DEFINER SET search_path = pg_catalog, labequip, pg_temp";

// What init makes for a stocktake's scans (stores/database/scans.cpp), after the devices table.
std::string scans_schema_sql();

// ----- Statements -----------------------------------------------------------------------------

struct result_deleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using result = std::unique_ptr<PGresult, result_deleter>;

// The server's or libpq's reason for a failed statement, its primary message without the line end:
// connection_lost where the connection ended, the server's reason otherwise.
failure failure_reason(PGconn* connection, const PGresult* r);

// The SQLSTATE of a failed statement's result, or empty.
std::string sqlstate_of(const PGresult* r);

// Runs sql with its parameters as text. Returns the result, which the caller checks.
result run(PGconn* connection, const char* sql, const std::vector<const char*>& values = {});

// Whether the statement ran: a command done, or rows returned.
bool succeeded(const result& r);

// Runs a statement that must succeed. Returns false with the reason.
bool run_checked(PGconn* connection, const char* sql, failure& reason, const std::vector<const char*>& values = {});

// ----- Values across the boundary -------------------------------------------------------------

// Sets the field of fresh (all zero) to the GBK form of the database's UTF-8 value. Returns false
// when it has none or does not fit, which the tables' constraints make impossible.
bool take_value(node& fresh, int i, std::string_view utf8, std::string& gbk);

// The ten fields of record as the database's UTF-8 values. Returns false when a field's bytes are
// not GBK (possible only in a data file another program wrote).
bool record_values(const node& record, std::string (&values)[field_count]);

// Reads a text[] of ten values ("{a,b,...}" as the server writes it) into fresh. Returns false
// when it is not one.
bool take_array(std::string_view array, node& fresh, std::string& gbk);

// ----- Reading every device -------------------------------------------------------------------

// What a COPY row gives: the device, and the version it was read at.
using device_taker = std::function<bool(const node& device, std::int64_t version)>;

// Hands every device, in position order, to take, in one snapshot with the last change it
// includes, which last_change is set to. Returns false with the reason, or with none when take
// stopped.
bool read_devices(database_register& db, const device_taker& take, std::int64_t& last_change, failure& reason);

// ----- The records' versions -------------------------------------------------------------------

// Drops the records after position count from the list (it keeps its first count records) and
// their versions.
void cut_list(database_register& db, record_list& list, std::size_t count);

// Notes the version the record at position (1 to loaded_count) is now read at.
void set_version(database_register& db, std::size_t position, std::int64_t version);

// Appends a record of the device, read at version, after the last one taken from the database,
// as the next position. Returns false when memory ran out for it.
bool add_device(database_register& db, record_list& list, const node& device, std::int64_t version);

// Lets go of the devices' cache: its map, its file and the versions in it.
void drop_cache(database_register& db);

}  // namespace database_internal
