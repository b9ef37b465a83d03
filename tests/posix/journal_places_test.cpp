// Where a register's history is found: two journals (one left in the user's state folder, one
// beside the file) read as one history when one goes on from the other, and the other named when
// it does not; a second name of the data file in its folder keeps the history of the first.
#include "support/journal.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Typed input that adds the device numbered number and ends the dialogue.
std::string add(const std::string& number)
{
    return G("2\n" + number + " k n 1 2 否 -\n0\n0\n");
}

// Runs the program in folder as another member would, whose state folder holds nothing of it.
session_result run_as_other_member(const work_folder& folder, const std::string& input,
                                   const std::vector<std::string>& arguments = {})
{
    work_folder their_state;
    session_options options;
    options.environment = {"XDG_STATE_HOME=" + their_state.path};
    options.arguments = arguments;
    return run_in(folder, input, options);
}

// The first value of key in a line of JSON: a number as written, a string without its quotes (none
// here holds an escaped quote), or nothing when the key is not there.
std::string json_value(const std::string& line, const std::string& key)
{
    std::size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos)
        return "";
    at += key.size() + 3;
    bool quoted = at < line.size() && line[at] == '"';
    std::size_t end = quoted ? line.find('"', at + 1) : line.find_first_of(",}", at);
    return line.substr(at + (quoted ? 1 : 0), end - at - (quoted ? 1 : 0));
}

// One entry of a JSON history as a test compares it: "seq op user number".
std::vector<std::string> history_of(const work_folder& folder, const std::vector<std::string>& file_option = {})
{
    std::vector<std::string> arguments = file_option;
    arguments.insert(arguments.end(), {"history", "--format", "json"});
    session_result result = run_command(folder, arguments);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    std::vector<std::string> seen;
    for (const std::string& line : lines_of(result.output)) {
        std::string seq = json_value(line, "seq");
        if (line.rfind("{\"seq\":", 0) != 0 || seq.empty())
            continue;
        std::string number = json_value(line, "after\":{\"num");
        seen.push_back(seq + " " + json_value(line, "op") + " " + json_value(line, "user") +
                       (number.empty() ? "" : " " + number));
    }
    return seen;
}

// The user the program runs as, as the journal names it.
std::string me()
{
    return files.user_name();
}

TEST(JournalPlaces, TwoJournalsThatFollowOneAnotherAreOneHistoryAndTheNextCommitGoesOn)
{
    work_folder folder;
    ASSERT_EQ(run_in(folder, add("A1")).status, 0);
    move_journal_to_state_folder(folder);
    // Another member's first commit finds no journal and makes one beside the file.
    ASSERT_EQ(run_as_other_member(folder, add("A2")).status, 0);
    ASSERT_TRUE(file_in(folder, journal_name()));

    // The first journal's seq 1 and the second's seq 1 are numbered as one history.
    EXPECT_EQ(history_of(folder), (std::vector<std::string>{"1 add " + me() + " A1", "2 add " + me() + " A2"}));
    session_result dialogue = run_in(folder, add("A3"));
    EXPECT_EQ(dialogue.status, 0);
    EXPECT_EQ(dialogue.output.find(G("另有一个日志")), std::string::npos);
    EXPECT_EQ(history_of(folder),
              (std::vector<std::string>{"1 add " + me() + " A1", "2 add " + me() + " A2", "3 add " + me() + " A3"}));
    // A device's history is read from the journal its transactions lie in.
    session_result by_number = run_command(folder, {"history", "A1", "--format", "json"});
    EXPECT_EQ(by_number.status, 0) << by_number.errors;
    EXPECT_EQ(lines_of(by_number.output).size(), 3u) << by_number.output;  // "[", A1's entry, "]"
    EXPECT_NE(by_number.output.find("\"num\":\"A1\""), std::string::npos);
    // The commit went into the journal beside the file; the one in the state folder is as it was.
    std::optional<journal_contents> beside = journal_of(folder);
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->transactions.size(), 2u);
}

TEST(JournalPlaces, AJournalThatDoesNotFollowIsNamedAtEveryStart)
{
    work_folder folder;
    ASSERT_EQ(run_in(folder, add("A1")).status, 0);
    move_journal_to_state_folder(folder);
    // Changed by another program, then journaled afresh: the history in the state folder ends
    // where the new journal does not begin.
    std::string data = folder.data().value();
    folder.put_data(data + data);
    ASSERT_EQ(run_as_other_member(folder, add("A2")).status, 0);
    std::string other = state_folder_journal(folder);

    session_result dialogue = run_in(folder, "0\n");
    EXPECT_EQ(dialogue.status, 0);
    EXPECT_NE(dialogue.output.find(
                  G("\t\t>>>>>>>>>>提示:另有一个日志(" + other + ")不接续本日志,其中的历史未读入!<<<<<<<<<<\n")),
              std::string::npos)
        << dialogue.output;
    session_result history = run_command(folder, {"history", "--format", "json"});
    EXPECT_EQ(history.status, 0);
    EXPECT_EQ(history.errors,
              G("labequip: 登记册“设备管理系统.txt”另有一个日志“" + other + "”不接续本日志,其中的历史未读入\n"));
    EXPECT_NE(history.output.find("\"num\":\"A2\""), std::string::npos);
    EXPECT_EQ(history.output.find("\"num\":\"A1\""), std::string::npos);
}

// How the data file comes to have a second name in its folder.
struct second_name_case {
    const char* what;
    bool first_name_kept;
    bool journal_in_state_folder;  // the journal kept there under the first name
    int (*make)(const char* first, const char* second);
};

int hard_link(const char* first, const char* second)
{
    return link(first, second);
}

const second_name_case second_name_cases[] = {
    {"a hard link", true, false, hard_link},
    {"a hard link, the journal in the state folder", true, true, hard_link},
    {"a rename", false, false, [](const char* first, const char* second) { return std::rename(first, second); }},
};

TEST(JournalPlaces, ASecondNameInTheFolderKeepsTheFilesHistory)
{
    for (const second_name_case& c : second_name_cases) {
        SCOPED_TRACE(c.what);
        work_folder folder;
        ASSERT_EQ(run_in(folder, add("A1")).status, 0);
        if (c.journal_in_state_folder)
            move_journal_to_state_folder(folder);
        ASSERT_EQ(c.make(folder.data_path().c_str(), (folder.path + "/other.txt").c_str()), 0);
        const std::vector<std::string> other_name = {"--file", "other.txt"};
        session_options through_other;
        through_other.arguments = other_name;
        ASSERT_EQ(run_in(folder, add("A2"), through_other).status, 0);
        EXPECT_FALSE(file_in(folder, "other.txt.journal"));
        EXPECT_EQ(file_in(folder, journal_name()).has_value(), !c.journal_in_state_folder);

        std::vector<std::string> expected = {"1 add " + me() + " A1", "2 add " + me() + " A2"};
        EXPECT_EQ(history_of(folder, other_name), expected);
        if (!c.first_name_kept)
            continue;
        EXPECT_EQ(history_of(folder), expected);
        ASSERT_EQ(run_in(folder, add("A3")).status, 0);
        expected.push_back("3 add " + me() + " A3");
        EXPECT_EQ(history_of(folder, other_name), expected);
    }
}

}  // namespace
