// The journal beside a session's data file: its name, its first transaction as a crash after its
// sync leaves it, and its contents as the program's own reader finds them.
#pragma once

#include "stores/data_file/journal.h"
#include "stores/data_file/journaled_file.h"
#include "stores/data_file/state_folder_names.h"
#include "support/session.h"
#include "system/file_calls.h"
#include "system/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The journal's name in the data file's folder.
inline std::string journal_name()
{
    return std::string(data_file_name) + journal_suffix;
}

// The bytes an entry of journal at offset takes: its kind, its length, the body of that length
// and its checksum.
inline std::size_t entry_size_at(const std::string& journal, std::size_t offset)
{
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i)
        length |= static_cast<std::uint64_t>(static_cast<unsigned char>(journal[offset + 1 + i])) << (8 * i);
    return static_cast<std::size_t>(1 + 8 + length + 8);
}
// Where the user's state folder keeps the journal of folder's data file: under state_home, the
// XDG_STATE_HOME the program is given, or by default under a session's HOME (its folder).
inline std::string state_folder_journal(const work_folder& folder, const std::string& state_home = "")
{
    std::string home = state_home.empty() ? folder.path + "/.local/state" : state_home;
    return home + "/labequip/" + state_folder_name(folder.data_path()) + journal_suffix;
}

// Moves the journal beside folder's data file into a session's own state folder, as a run whose
// folder took no new file leaves it.
inline void move_journal_to_state_folder(const work_folder& folder)
{
    std::string moved = state_folder_journal(folder);
    std::string state_folder = moved.substr(0, moved.rfind('/'));
    ASSERT_EQ(std::system(("mkdir -p '" + state_folder + "'").c_str()), 0);
    ASSERT_EQ(std::rename((folder.path + "/" + journal_name()).c_str(), moved.c_str()), 0);
}

// Where an entry's body length begins: after the magic and the entry's kind.
constexpr std::size_t first_entry_length_at = journal_magic_size + 1;

// The bytes of journal up to the end of its first entry (a transaction): the magic, the entry's
// kind, its length, its body and its checksum, and nothing after them.
inline std::string first_transaction_only(const std::string& journal)
{
    return journal.substr(0, journal_magic_size + entry_size_at(journal, journal_magic_size));
}

// Where each entry of an intact journal begins, in order.
inline std::vector<std::size_t> entry_offsets(const std::string& journal)
{
    std::vector<std::size_t> offsets;
    for (std::size_t at = journal_magic_size; at < journal.size(); at += entry_size_at(journal, at))
        offsets.push_back(at);
    return offsets;
}

// A dialogue's input that adds A1 to A4, each its own transaction: the journal then holds eight
// entries, T and D of each (UTF-8: G gives what is typed).
inline const std::string four_devices_added =
    "2\nA1 k n 1 2 否 -\nA2 k n 2 2 否 -\nA3 k n 3 2 否 -\nA4 k n 4 2 否 -\n0\n0\n";

// The start's notice of a journal that holds damaged entries (UTF-8).
inline const std::string damaged_journal_notice =
    "\n\t\t>>>>>>>>>>提示:日志中有损坏的记录,已在历史中标出,登记册照常可用!<<<<<<<<<<\n";

// The journal beside folder's data file as the program's own reader reads it, none where there
// is none; one it cannot read fails the test. visit, when given, is handed the journal while it is
// still open, to read the transactions' records. Tests built without the program's code (the
// dialogue tests under Wine) do not call this.
inline std::optional<journal_contents>
journal_of(const work_folder& folder, const std::function<void(storage_file, const journal_contents&)>& visit = nullptr)
{
    storage_file journal;
    std::string reason;
    if (files.open_existing(folder.path + "/" + journal_name(), false, journal, reason) != open_result::opened)
        return std::nullopt;
    journal_contents contents;
    bool read = read_journal(journal, contents, reason);
    EXPECT_TRUE(read) << reason;
    if (read && visit)
        visit(journal, contents);
    files.close(journal);
    if (!read)
        return std::nullopt;
    return contents;
}

// The transactions of the register's journal, in order: each one's op.
inline std::vector<change_op> journal_ops(const work_folder& folder)
{
    std::vector<change_op> ops;
    if (std::optional<journal_contents> contents = journal_of(folder))
        for (const journal_transaction& t : contents->transactions)
            ops.push_back(t.op);
    return ops;
}

// Puts bytes in the place of the data file as an editor or a sync tool saves it: a new file
// renamed over the old one, which a program may still hold open.
inline void replace_by_rename(const work_folder& folder, const std::string& bytes)
{
    put_file(folder, "saved-elsewhere", bytes);
    ASSERT_EQ(std::rename((folder.path + "/saved-elsewhere").c_str(), folder.data_path().c_str()), 0);
}
