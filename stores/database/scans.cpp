// A stocktake's scans in the database: the scans table and its function, the devices found by
// number through an index, and the scans read back. Several people scan at once: a scan is
// recorded by the function, in the scanners' turn, so that a number is recorded once in a
// stocktake and the ids increase in commit order (a session that read every scan up to an id has
// missed none before it).
#include "stores/database/internal.h"

#include "text/gbk_characters.h"

#include <cstdlib>
#include <limits>

using namespace database_internal;

namespace {

// The scanners' turn, as (lock_class, this key).
constexpr const char* scanners_lock_key = "3";

// A moment (microseconds since 1970, UTC) given as parameter n, as the server's timestamptz.
std::string moment_parameter(const char* n)
{
    return std::string("('epoch'::timestamptz + ") + n + "::bigint * interval '1 microsecond')";
}

// A timestamptz column as microseconds since 1970, UTC.
std::string microseconds_of(const char* column)
{
    return std::string("(extract(epoch FROM ") + column + ") * 1000000)::bigint";
}

// The positions of a bigint[] as the server writes it ("{1,2}").
std::vector<std::uint64_t> positions_of(const char* array)
{
    std::vector<std::uint64_t> positions;
    for (const char* at = array; *at != '\0';) {
        char* end = nullptr;
        std::uint64_t value = std::strtoull(at, &end, 10);
        if (end != at)
            positions.push_back(value);
        at = end != at ? end : at + 1;
    }
    return positions;
}

// The scan of a row of id, time, username, number, positions. Returns false when its number
// cannot be a record's.
bool scan_of_row(const PGresult* r, int row, scan_record& scan)
{
    scan.id = std::strtoull(PQgetvalue(r, row, 0), nullptr, 10);
    scan.time = std::strtoll(PQgetvalue(r, row, 1), nullptr, 10);
    scan.user = PQgetvalue(r, row, 2);
    node fresh{};
    std::string gbk;
    if (!take_value(fresh, static_cast<int>(field::num), PQgetvalue(r, row, 3), gbk))
        return false;
    scan.number = std::string(field_text(fresh, field::num));
    scan.positions = positions_of(PQgetvalue(r, row, 4));
    return true;
}

const std::string scan_columns = "id, " + microseconds_of("time") + ", username, number, positions";

}  // namespace

namespace database_internal {

std::string scans_schema_sql()
{
    return std::string("CREATE SEQUENCE IF NOT EXISTS labequip.scans_id_seq;\n"
                       "CREATE TABLE IF NOT EXISTS labequip.scans (\n"
                       "  id bigint PRIMARY KEY,\n"
                       "  time timestamptz NOT NULL,\n"
                       "  username text NOT NULL,\n"
                       "  number text NOT NULL CHECK (labequip.storable(number, ") +
           std::to_string(place_of(field::num).capacity - 1) +
           ")),\n"
           "  positions bigint[] NOT NULL\n"
           ");\n"
           // A number's earlier scan is found by the function through this index, a number's devices
           // through the devices' index on num.
           "CREATE INDEX IF NOT EXISTS scans_number_time ON labequip.scans (number, time);\n"
           "REVOKE ALL ON labequip.scans, labequip.scans_id_seq FROM PUBLIC;\n"
           // A scan's time and user are the server's, its devices those that bear the number now:
           // what a member may record is only that the number was scanned.
           "CREATE OR REPLACE FUNCTION labequip.record_scan(scanned text, since timestamptz)\n"
           "RETURNS TABLE (scan_id bigint, scanned_at timestamptz, scanned_by text, scanned_number text,\n"
           "  marked bigint[], recorded boolean)\n"
           "LANGUAGE plpgsql " +
           owner_rights +
           " AS $$\n"
           "BEGIN\n"
           "  PERFORM pg_advisory_xact_lock(" +
           lock_class + ", " + scanners_lock_key +
           ");\n"
           "  RETURN QUERY SELECT s.id, s.time, s.username, s.number, s.positions, false FROM labequip.scans s\n"
           "    WHERE s.number = scanned AND s.time >= since ORDER BY s.id LIMIT 1;\n"
           "  IF FOUND THEN\n"
           "    RETURN;\n"
           "  END IF;\n"
           "  RETURN QUERY WITH made AS (INSERT INTO labequip.scans AS s (id, time, username, number, positions)\n"
           "    SELECT nextval('labequip.scans_id_seq'), clock_timestamp(), session_user, scanned,\n"
           "      coalesce((SELECT array_agg(d.position ORDER BY d.position) FROM labequip.devices d WHERE d.num = "
           "scanned),\n"
           "               '{}')\n"
           "    RETURNING s.id, s.time, s.username, s.number, s.positions)\n"
           "  SELECT m.id, m.time, m.username, m.number, m.positions, true FROM made m;\n"
           "END $$;\n"
           "REVOKE ALL ON FUNCTION labequip.record_scan(text, timestamptz) FROM PUBLIC;\n";
}

}  // namespace database_internal

bool find_numbered_devices(database_register& db, const std::string& number, std::vector<numbered_device>& found,
                           failure& reason)
{
    found.clear();
    std::string utf8;
    if (!append_as_utf8(utf8, number))
        return true;  // no stored number is that
    static const std::string select =
        "SELECT position, " + column_list("") + " FROM labequip.devices WHERE num = $1 ORDER BY position";
    result r = run(db.connection, select.c_str(), {utf8.c_str()});
    if (!succeeded(r)) {
        reason = failure_reason(db.connection, r.get());
        return false;
    }
    std::string gbk;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        numbered_device device;
        device.position = std::strtoull(PQgetvalue(r.get(), row, 0), nullptr, 10);
        for (int i = 0; i < field_count; ++i)
            if (!take_value(device.record, i, PQgetvalue(r.get(), row, i + 1), gbk)) {
                reason = {failure_kind::value_not_fit, ""};
                return false;
            }
        found.push_back(device);
    }
    return true;
}

scan_recorded record_database_scan(database_register& db, std::int64_t since, scan_record& scan, failure& reason)
{
    std::string utf8;
    if (!append_as_utf8(utf8, scan.number)) {
        reason = {failure_kind::field_not_gbk, ""};
        return scan_recorded::failed;
    }
    static const std::string call = "SELECT scan_id, " + microseconds_of("scanned_at") +
                                    ", scanned_by, scanned_number, marked, recorded FROM labequip.record_scan($1, " +
                                    moment_parameter("$2") + ")";
    std::string since_text = std::to_string(since);
    result r = run(db.connection, call.c_str(), {utf8.c_str(), since_text.c_str()});
    if (!succeeded(r) || PQntuples(r.get()) != 1) {
        reason = failure_reason(db.connection, r.get());
        return scan_recorded::failed;
    }
    if (!scan_of_row(r.get(), 0, scan)) {
        reason = {failure_kind::value_not_fit, ""};
        return scan_recorded::failed;
    }
    return PQgetvalue(r.get(), 0, 5)[0] == 't' ? scan_recorded::recorded : scan_recorded::seen_before;
}

bool read_scans(database_register& db, const scan_window& window, std::vector<scan_record>& scans, failure& reason)
{
    scans.clear();
    std::string number;
    if (window.by_number && !append_as_utf8(number, window.number))
        return true;  // no stored number is that
    // An unbounded side is null: the server's interval cannot reach the ends of 64 bits.
    static const std::string select =
        "SELECT " + scan_columns +
        " FROM labequip.scans WHERE ($1::bigint IS NULL OR time >= " + moment_parameter("$1") +
        ") AND ($2::bigint IS NULL OR time <= " + moment_parameter("$2") +
        ") AND id > $3 AND ($4::text IS NULL OR number = $4) ORDER BY id";
    std::string since = std::to_string(window.since), until = std::to_string(window.until);
    std::string after = std::to_string(window.after);
    bool from_start = window.since == std::numeric_limits<std::int64_t>::min();
    bool to_end = window.until == std::numeric_limits<std::int64_t>::max();
    result r = run(db.connection, select.c_str(),
                   {from_start ? nullptr : since.c_str(), to_end ? nullptr : until.c_str(), after.c_str(),
                    window.by_number ? number.c_str() : nullptr});
    if (!succeeded(r)) {
        reason = failure_reason(db.connection, r.get());
        return false;
    }
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        scan_record scan;
        if (!scan_of_row(r.get(), row, scan)) {
            reason = {failure_kind::value_not_fit, ""};
            return false;
        }
        scans.push_back(scan);
    }
    return true;
}
