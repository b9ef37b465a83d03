// A session's connection: the connection string checked and shown, the connection made and
// ended, and the register's locks, which end with the session.
#include "stores/database/internal.h"

#include <cstdlib>
#include <cstring>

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

// Whether the database holds the register's schema, made by init for this schema version: opened,
// no_tables, or unreachable or unreadable with the reason (a register of the first version, its
// tables in public, is moved by init).
register_open check_tables(PGconn* c, std::string& reason)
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
        reason = "数据库中的登记册是第 1 版(表在 public 中),请先由它的所有者运行 init,把它移入 labequip 模式";
        return register_open::unreadable;
    }
    r = run(c, "SELECT max(version) FROM labequip.schema_version");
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
    // The session's own search path too: the catalog first and the temporary schema last, so
    // that no object a user makes stands in for the catalog's in the program's statements (which
    // name the register's objects in full).
    if (!run_checked(db.connection, "SELECT pg_catalog.set_config('search_path', 'pg_catalog, pg_temp', false)",
                     reason))
        return give_up(register_open::unreachable);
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
