// Reading every device in one snapshot, by COPY: the rows as the server streams them.
#include "stores/database/internal.h"

#include <cstdlib>
#include <cstring>

using namespace database_internal;

namespace {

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

// Reads one COPY row (position, version, the ten fields; no line end), the count-th, into a record
// handed to take. Returns false with the reason, or with none when take stopped.
bool take_row(char* row, char* end, std::size_t count, const device_taker& take, std::string& gbk, failure& reason)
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
    reason = failure{};
    if (found != 2 + field_count) {
        reason = {failure_kind::row_malformed, ""};
        return false;
    }
    if (std::strtoll(std::string(columns[0]).c_str(), nullptr, 10) != static_cast<std::int64_t>(count)) {
        reason = {failure_kind::positions_broken, ""};
        return false;
    }
    node device{};
    for (int i = 0; i < field_count; ++i)
        if (!take_value(device, i, columns[2 + i], gbk)) {
            reason = {failure_kind::field_not_fit, std::string(columns[0]) + " " + record_fields[i].name};
            return false;
        }
    return take(device, std::strtoll(std::string(columns[1]).c_str(), nullptr, 10));
}

// Reads the rows COPY sends after the statement started it, handing each to take.
bool copy_rows(database_register& db, const device_taker& take, failure& reason)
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
}  // namespace

namespace database_internal {

bool read_devices(database_register& db, const device_taker& take, std::int64_t& last_change, failure& reason)
{
    static const std::string copy =
        "COPY (SELECT position, version, " + column_list("") + " FROM labequip.devices ORDER BY position) TO STDOUT";
    PGconn* c = db.connection;
    if (!run_checked(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", reason))
        return false;
    result r = run(c, "SELECT coalesce(max(id), 0) FROM labequip.changes");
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

}  // namespace database_internal

bool read_each_device(database_register& db, const std::function<bool(const node&)>& take, failure& reason)
{
    std::int64_t last_change = 0;
    return read_devices(
        db, [&](const node& device, std::int64_t) { return take(device); }, last_change, reason);
}
