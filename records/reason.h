// Why a store's call failed, as a value: what happened, and the system's or the server's own text.
// The words the user reads are made of it once, above (ui/reasons), and converted once for the
// console; no store words a reason for the user.
#pragma once

#include <string>
#include <utility>

// What happened: the kinds of failure the stores report.
enum class failure_kind {
    none,                   // nothing to say: the caller stopped, or the failure was said already
    system,                 // the system layer's or the data file store's reason, in text
    server,                 // the database server's or libpq's reason, in text
    connection_lost,        // the database's connection ended; text: libpq's or the server's words
    out_of_memory,          //
    field_not_gbk,          // a record's field is not GBK text, which the database cannot take
    value_not_fit,          // a value in the database does not fit a record of the data file
    history_value_not_fit,  // the same of a value in the database's history
    history_row_orphaned,   // a changed row of the database's history belongs to no transaction
    not_checkable,          // the store cannot check its register against its history
    row_malformed,          // a row of the devices table is not as the register writes it
    positions_broken,       // the devices table's positions do not follow one another
    field_not_fit,          // a device's field does not fit a record; text: its row and field
    tables_version,         // the register's tables are of another version; text: theirs
    database_encoding,      // the database does not keep UTF8; text: the encoding it keeps
    conninfo_unreadable,    // libpq cannot read the connection string; text: libpq's words
    conninfo_password,      // the connection string holds a password
    no_such_store,          // this build keeps no register in that store
    none_open,              // no register is open
    held_by_dialogues,      // dialogues hold the database's register
    held_by_replace,        // an import replacing every device holds the database's register
    first_version_tables,   // the database's register is of the first version, its tables in public
    foreign_schema,         // a schema of the register's name is not a register's; text: the database
    not_register_owner,     // the role does not own the register's schema; text: "owner role"
    may_not_make_schema,    // the role may not make the register's schema; text: "role database"
    number_in_use,          // an import's number is already a device's, or twice in it; text: the number
};

// A reason: what happened, and the system's or the server's own text (UTF-8) where it has one.
struct failure {
    failure_kind kind = failure_kind::none;
    std::string text;
};

// The system layer's reason (its own, listed in system/platform.h and the stores' headers, or the
// system's text), as a store hands it on; none where it is empty.
inline failure system_failure(std::string text)
{
    if (text.empty())
        return {};
    return {failure_kind::system, std::move(text)};
}

// Where a store says, as it comes, what is no failure but the user should read: a database's
// warning, its server's or libpq's own line (UTF-8).
using notice_teller = void (*)(const std::string& utf8);

// Whether reason says anything.
inline bool said(const failure& reason)
{
    return reason.kind != failure_kind::none;
}
