// The journal beside a session's data file: its name, its first transaction as a crash after its
// sync leaves it, and its contents as the program's own reader finds them.
#pragma once

#include "records/journal.h"
#include "records/journaled_file.h"
#include "records/state_folder_names.h"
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

// The journal's name in the data file's folder.
inline std::string journal_name()
{
    return std::string(data_file_name) + journal_suffix;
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
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i)
        length |= static_cast<std::uint64_t>(static_cast<unsigned char>(journal[first_entry_length_at + i])) << (8 * i);
    return journal.substr(0, first_entry_length_at + 8 + length + 8);
}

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
