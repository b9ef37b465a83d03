// A session's connection: the connection string checked and shown, the connection made and
// ended, and the register's locks, which end with the session.
#include "stores/database/internal.h"

#include "system/standard_error_capture.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

using namespace database_internal;

namespace {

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

// ----- A password written in the string, found before libpq reads it ------------------------
// libpq's words for a string it cannot read quote pieces of it (a URI whole), so a password is
// looked for first, by libpq's own syntax as far as the string follows it.

constexpr std::string_view uri_schemes[] = {"postgresql://", "postgres://"};

// The keywords of a secret: the server's password, and the one of the client's SSL key.
constexpr std::string_view secret_keywords[] = {"password", "sslpassword"};

// Whether text starts with a keyword of a secret: alone, or followed by what no keyword holds
// ("password:x" is a password mistyped, not another keyword).
bool names_password(std::string_view text)
{
    for (std::string_view keyword : secret_keywords) {
        if (text.substr(0, keyword.size()) != keyword)
            continue;
        if (text.size() == keyword.size())
            return true;
        char next = text[keyword.size()];
        if (!((next >= 'a' && next <= 'z') || next == '_'))
            return true;
    }
    return false;
}

// text with its %XX escapes decoded (a bad one kept as it is).
std::string percent_decoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto hex = [](char c) {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Whether a URI (its scheme cut off) holds a password: after the user in the part before the
// first '@' that comes before any '/', or as a password parameter of its query.
bool uri_holds_password(std::string_view rest)
{
    std::size_t at = rest.find_first_of("@/");
    if (at != std::string_view::npos && rest[at] == '@' && rest.substr(0, at).find(':') != std::string_view::npos &&
        rest.substr(0, at).find(':') + 1 < at)
        return true;
    std::size_t query = rest.find('?');
    while (query != std::string_view::npos) {
        std::string_view parameter = rest.substr(query + 1);
        std::size_t next = parameter.find('&');
        std::string key = percent_decoded(parameter.substr(0, std::min(parameter.find('='), next)));
        if (names_password(key))
            return true;
        query = next == std::string_view::npos ? next : query + 1 + next;
    }
    return false;
}

// Whether key=value pairs hold a password keyword, read as libpq reads them up to where they stop
// following its syntax.
bool pairs_hold_password(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && blank(text[i]))
            ++i;
        if (i == text.size())
            return false;
        std::size_t start = i;
        while (i < text.size() && !blank(text[i]) && text[i] != '=')
            ++i;
        if (names_password(text.substr(start, i - start)))
            return true;
        while (i < text.size() && blank(text[i]))
            ++i;
        if (i == text.size() || text[i] != '=')
            return false;
        ++i;
        while (i < text.size() && blank(text[i]))
            ++i;
        bool quoted = i < text.size() && text[i] == '\'';
        if (quoted)
            ++i;
        while (i < text.size() && (quoted ? text[i] != '\'' : !blank(text[i])))
            i += text[i] == '\\' ? 2 : 1;
        if (quoted && i < text.size())
            ++i;
    }
}

// Whether the connection string holds a password, read or not.
bool password_written(std::string_view conninfo)
{
    for (std::string_view scheme : uri_schemes)
        if (conninfo.substr(0, scheme.size()) == scheme)
            return uri_holds_password(conninfo.substr(scheme.size()));
    return pairs_hold_password(conninfo);
}

// Whether a value of the parsed string is itself a connection string holding a password (a
// database's name or a host written as a URI): libpq does not read it as one, but its words or the
// server's for a host or database it cannot find would show it.
bool value_holds_password(const PQconninfoOption* options)
{
    for (const PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
        std::string_view value = o->val != nullptr ? o->val : "";
        bool is_conninfo = value.find('=') != std::string_view::npos || value.find("://") != std::string_view::npos;
        if (is_conninfo && password_written(value))
            return true;
    }
    return false;
}

}  // namespace

bool check_conninfo(const std::string& conninfo, failure& problem)
{
    if (password_written(conninfo)) {
        problem = {failure_kind::conninfo_password, ""};
        return false;
    }
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, options_deleter> options(PQconninfoParse(conninfo.c_str(), &error));
    if (options == nullptr) {
        if (error == nullptr) {
            problem = {failure_kind::out_of_memory, ""};
            return false;
        }
        std::string why = error;
        PQfreemem(error);
        while (!why.empty() && why.back() == '\n')
            why.pop_back();
        problem = {failure_kind::conninfo_unreadable, why};
        return false;
    }
    bool secret = value_holds_password(options.get());
    for (std::string_view keyword : secret_keywords)
        secret = secret || !conninfo_value(options.get(), std::string(keyword).c_str()).empty();
    if (secret) {
        problem = {failure_kind::conninfo_password, ""};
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

// Whether the database holds the register's schema, made by init for this schema version: opened,
// no_tables, or unreachable or unreadable with the reason (a register of the first version, its
// tables in public, is moved by init).
register_open check_tables(PGconn* c, failure& reason)
{
    result r = run(c, "SELECT pg_catalog.to_regclass('labequip.schema_version') IS NOT NULL, "
                      "pg_catalog.to_regclass('public.labequip_schema') IS NOT NULL");
    if (!succeeded(r)) {
        reason = failure_reason(c, r.get());
        return register_open::unreachable;
    }
    if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") != 0) {
        if (std::strcmp(PQgetvalue(r.get(), 0, 1), "t") != 0)
            return register_open::no_tables;
        reason = {failure_kind::first_version_tables, ""};
        return register_open::unreadable;
    }
    r = run(c, "SELECT max(version) FROM labequip.schema_version");
    if (!succeeded(r)) {
        reason = failure_reason(c, r.get());
        return register_open::unreadable;
    }
    if (std::atoi(PQgetvalue(r.get(), 0, 0)) != schema_version) {
        reason = {failure_kind::tables_version,
                  std::string(PQgetvalue(r.get(), 0, 0)) + " " + std::to_string(schema_version)};
        return register_open::unreadable;
    }
    return register_open::opened;
}

// ----- Connecting ------------------------------------------------------------------------------

// Hands what the server warns of (a WARNING, also one sent as the session starts) to the teller
// the session was given, as the server words it. Its lesser notices ("already exists, skipping")
// are not the user's business.
void tell_notice(void* teller, const PGresult* notice)
{
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    notice_teller tell = *static_cast<notice_teller*>(teller);
    if (tell != nullptr && severity != nullptr && std::strcmp(severity, "WARNING") == 0)
        tell(failure_reason(nullptr, notice).text);
}

// Hands each line of what libpq wrote by itself to tell, without libpq's "WARNING:" in front.
void tell_lines(notice_teller tell, std::string_view said)
{
    constexpr std::string_view warning = "WARNING:";
    while (tell != nullptr && !said.empty()) {
        std::size_t end = said.find('\n');
        std::string_view line = said.substr(0, end);
        said = end == std::string_view::npos ? std::string_view() : said.substr(end + 1);
        if (line.substr(0, warning.size()) == warning)
            line.remove_prefix(warning.size());
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        if (!line.empty())
            tell(std::string(line));
    }
}

// The seconds libpq waits for a server to answer as the session starts, none for no limit: the
// connection string's or the environment's connect_timeout, at least 2 as libpq takes it.
int connect_timeout(PGconn* c)
{
    int seconds = 0;
    PQconninfoOption* options = PQconninfo(c);
    for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o)
        if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val != nullptr)
            seconds = std::atoi(o->val);
    PQconninfoFree(options);
    return seconds <= 0 ? 0 : std::max(seconds, 2);
}

// Starts a session of conninfo (UTF8 its client encoding from the first message), the notices
// it gets handed to db's teller from the first one, and waits until it is made or has failed, as
// PQconnectdb does. Returns false where memory ran out.
bool start_session(const std::string& conninfo, database_register& db)
{
    const char* keywords[] = {"dbname", "client_encoding", nullptr};
    const char* values[] = {conninfo.c_str(), "UTF8", nullptr};
    // libpq writes a few warnings of its own straight to standard error as it reads the string
    // and its files (a password file it will not read): said as the server's are.
    std::string libpq_said = standard_error_during([&] { db.connection = PQconnectStartParams(keywords, values, 1); });
    tell_lines(db.tell, libpq_said);
    if (db.connection == nullptr)
        return false;
    PQsetNoticeReceiver(db.connection, tell_notice, &db.tell);
    int timeout = connect_timeout(db.connection) * 1000;
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    while (PQstatus(db.connection) != CONNECTION_BAD && polled != PGRES_POLLING_OK && polled != PGRES_POLLING_FAILED) {
        pollfd wait{PQsocket(db.connection), static_cast<short>(polled == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        int ready = poll(&wait, 1, timeout == 0 ? -1 : timeout);
        if (ready == 0)
            break;  // not answered in time: the session is ended below, as libpq's own words say
        if (ready < 0 && errno != EINTR)
            break;
        polled = PQconnectPoll(db.connection);
    }
    return true;
}

}  // namespace

register_open connect_database(const std::string& conninfo, bool need_tables, database_register& db, failure& reason,
                               notice_teller tell)
{
    db = database_register{};
    db.tell = tell;
    auto give_up = [&](register_open outcome) {
        disconnect_database(db);
        return outcome;
    };
    if (!start_session(conninfo, db)) {
        reason = {failure_kind::out_of_memory, ""};
        return register_open::unreachable;
    }
    if (PQstatus(db.connection) != CONNECTION_OK) {
        reason = failure_reason(db.connection, nullptr);
        if (reason.text.empty())
            reason.text = "timeout expired";
        return give_up(register_open::unreachable);
    }
    if (PQsetClientEncoding(db.connection, "UTF8") != 0) {
        reason = failure_reason(db.connection, nullptr);
        return give_up(register_open::unreachable);
    }
    // The session's own search path too: the catalog first and the temporary schema last, so
    // that no object a user makes stands in for the catalog's in the program's statements (which
    // name the register's objects in full).
    if (!run_checked(db.connection, "SELECT pg_catalog.set_config('search_path', 'pg_catalog, pg_temp', false)",
                     reason))
        return give_up(register_open::unreachable);
    const char* server_encoding = PQparameterStatus(db.connection, "server_encoding");
    if (server_encoding == nullptr || std::strcmp(server_encoding, "UTF8") != 0) {
        reason = {failure_kind::database_encoding, server_encoding != nullptr ? server_encoding : "?"};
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

namespace {

// Who holds the register's lock that excluded this session: an import replacing every device
// (alone), or else dialogues (together).
failure register_holder(database_register& db)
{
    result r = run(db.connection,
                   "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted AND mode = 'ExclusiveLock' "
                   "AND classid = $1::bigint::oid AND objid = $2::bigint::oid AND objsubid = 2 "
                   "AND database = (SELECT oid FROM pg_database WHERE datname = current_database())",
                   {lock_class, register_lock_key});
    bool replace = succeeded(r) && std::strcmp(PQgetvalue(r.get(), 0, 0), "0") != 0;
    return {replace ? failure_kind::held_by_replace : failure_kind::held_by_dialogues, ""};
}

// Tries the register's lock through the server's function named by sql: opened, held_elsewhere
// when another session holds it in a way that excludes this one (reason: who), lock_failed with
// the reason.
register_open try_register_lock(database_register& db, const char* sql, failure& reason)
{
    result r = run(db.connection, sql, {lock_class, register_lock_key});
    if (!succeeded(r)) {
        reason = failure_reason(db.connection, r.get());
        return register_open::lock_failed;
    }
    if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0)
        return register_open::opened;
    reason = register_holder(db);
    return register_open::held_elsewhere;
}

}  // namespace

register_open lock_for_dialogue(database_register& db, failure& reason)
{
    return try_register_lock(db, "SELECT pg_try_advisory_lock_shared($1::integer, $2::integer)", reason);
}

register_open lock_for_replace(database_register& db, failure& reason)
{
    return try_register_lock(db, "SELECT pg_try_advisory_lock($1::integer, $2::integer)", reason);
}
