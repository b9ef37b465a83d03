// Statements sent to the server and their failures, as the server or libpq words them.
#include "stores/database/internal.h"

using namespace database_internal;

namespace database_internal {

// Call it before the connection's next statement, since PQerrorMessage speaks only of the latest
// one.
failure failure_reason(PGconn* connection, const PGresult* r)
{
    const char* primary = r != nullptr ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string text = primary != nullptr ? primary : PQerrorMessage(connection);
    // libpq's own messages run over lines; a notice has one.
    std::string reason;
    // Each run of blanks becomes one space and leading ones vanish: "lost:\n\tretry\n" gives
    // "lost: retry ", whose last space the loop below drops.
    for (char c : text) {
        bool blank = c == '\n' || c == '\t' || c == ' ';
        if (!blank)
            reason += c;
        else if (!reason.empty() && reason.back() != ' ')
            reason += ' ';
    }
    while (!reason.empty() && reason.back() == ' ')
        reason.pop_back();
    const char* detail = r != nullptr ? PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL) : nullptr;
    // append_devices raises this state with the clashing number alone as DETAIL, so the detail is
    // passed on in place of the message.
    if (sqlstate_of(r) == number_in_use_state && detail != nullptr)
        return {failure_kind::number_in_use, detail};
    failure_kind kind = PQstatus(connection) == CONNECTION_BAD ? failure_kind::connection_lost : failure_kind::server;
    return {kind, reason};
}

std::string sqlstate_of(const PGresult* r)
{
    const char* state = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr ? state : "";
}

// Values go as text, a null pointer as SQL NULL. PQexecParams takes a single statement, so
// init_database sends its multi-statement script through PQexec instead.
result run(PGconn* connection, const char* sql, const std::vector<const char*>& values)
{
    return result(
        PQexecParams(connection, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
}

bool succeeded(const result& r)
{
    // libpq reports a null result as PGRES_FATAL_ERROR, so it counts as failed.
    ExecStatusType status = PQresultStatus(r.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// On success reason is left untouched.
bool run_checked(PGconn* connection, const char* sql, failure& reason, const std::vector<const char*>& values)
{
    result r = run(connection, sql, values);
    if (succeeded(r))
        return true;
    reason = failure_reason(connection, r.get());
    return false;
}

}  // namespace database_internal
