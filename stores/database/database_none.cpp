// The Windows build keeps no register in a database, and its list of stores has none: the command
// line refuses --database before a command reaches any of these, and each says so should it be.
#include "stores/database/database_register.h"

namespace {

const char* const none = "这个版本不支持数据库";

}  // namespace

bool check_conninfo(const std::string&, std::string& problem)
{
    problem = none;
    return false;
}

std::string database_label(const std::string&)
{
    return "";
}

register_open connect_database(const std::string&, bool, database_register& db, std::string& reason)
{
    db = database_register{};
    reason = none;
    return register_open::unreachable;
}

void disconnect_database(database_register&) {}

std::int64_t version_at(const database_register&, std::size_t)
{
    return 0;  // no record is ever taken from a database here
}

bool init_database(database_register&, std::string& reason)
{
    reason = none;
    return false;
}

register_open lock_for_replace(database_register&, std::string& reason)
{
    reason = none;
    return register_open::lock_failed;
}

register_open load_devices(database_register&, record_list&, std::string& reason)
{
    reason = none;
    return register_open::unreadable;
}

bool read_each_device(database_register&, const std::function<bool(const node&)>&, std::string& reason)
{
    reason = none;
    return false;
}

commit_result commit_database_change(database_register&, change_op, const std::vector<device_change>&,
                                     std::string& reason, std::int64_t*)
{
    reason = none;
    return commit_result::failed;
}

bool read_database_history(database_register&, const history_filter&, database_history&, std::string& reason)
{
    reason = none;
    return false;
}

bool first_change_time(database_register&, bool&, std::int64_t&, std::string& reason)
{
    reason = none;
    return false;
}

bool read_devices_as_of(database_register&, std::int64_t, const std::function<bool(const node&)>&, std::string& reason)
{
    reason = none;
    return false;
}
