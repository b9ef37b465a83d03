// Committing never damages the register: a kill at any moment leaves the old or the new one
// whole, a start touches no file beside the register but its journal, and a commit cut short
// while it wrote the register is completed from the journal at the next start.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/journal.h"
#include "support/session.h"
#include "system/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace devices;
using namespace text;

namespace {

TEST(Save, ALeftoverTemporaryFileIsNoHindrance)
{
    work_folder folder;
    folder.put_data(block(scope));
    std::ofstream(folder.data_path() + ".AAAAAA") << "left by a run that was killed";
    session_result result = run_in(folder, add_one + "0\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.data, block(scope) + added_block);
}

TEST(Save, AKillAtAnyMomentLeavesTheOldOrTheNewRegisterWhole)
{
    std::string old_register;
    for (int i = 0; i < 200000; ++i)
        old_register += block({std::to_string(i), "示波器", "示波器", "3000", "2020", "否", "-", "-", "-", "-"});
    std::string new_register = old_register + added_block;

    // How long a whole run takes, so the kills spread over all of it.
    work_folder timing;
    timing.put_data(old_register);
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_in(timing, add_one + "0\n").status, 0);
    auto whole_run = std::chrono::steady_clock::now() - started;

    int kills = 24;
    int saw_old = 0;
    int saw_new = 0;
    for (int k = 0; k < kills; ++k) {
        work_folder folder;
        folder.put_data(old_register);
        live_session live = start_live(folder);
        live.type(add_one + "0\n");
        std::this_thread::sleep_for(whole_run * (k + 1) / kills);
        kill(live.pid, SIGKILL);
        live.finish();
        std::optional<std::string> after = folder.data();
        ASSERT_TRUE(after);
        ASSERT_TRUE(*after == old_register || *after == new_register)
            << "kill " << k << ": " << after->size() << " bytes";
        (*after == old_register ? saw_old : saw_new)++;
    }
    std::printf("kills: %d found the old register, %d the new\n", saw_old, saw_new);
}

bool exists(const work_folder& folder, const std::string& name)
{
    return std::ifstream(folder.path + "/" + name).good();
}

TEST(Save, AStartTouchesNoFileBesideTheRegister)
{
    work_folder folder;
    folder.put_data(block(scope));
    std::string name = data_file_name;
    put_file(folder, name + ".labequip-new-a1b2c3", "left by an older version");
    put_file(folder, name + ".backup", "the user's own copy");
    put_file(folder, name + ".AAAAAA", "some other file");
    session_result result = run_in(folder, "0\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(exists(folder, name + ".labequip-new-a1b2c3"));
    EXPECT_TRUE(exists(folder, name + ".backup"));
    EXPECT_TRUE(exists(folder, name + ".AAAAAA"));
    EXPECT_FALSE(exists(folder, journal_name()));  // a run that changes nothing writes nothing
    EXPECT_EQ(result.data, block(scope));
}

TEST(Save, ASaveCutShortWhileWritingInPlaceIsCompletedAtTheNextStart)
{
    work_folder folder;
    folder.put_data(block(scope));
    ASSERT_EQ(run_in(folder, add_one + "0\n").status, 0);
    std::string whole = block(scope) + added_block;
    std::optional<std::string> journal = file_in(folder, journal_name());
    ASSERT_TRUE(journal);
    // The crash came with the new record half written and its transaction not yet marked done.
    folder.put_data(whole.substr(0, 150));
    put_file(folder, journal_name(), first_transaction_only(*journal));
    session_result result = run_in(folder, "1\n0\n");
    EXPECT_EQ(result.output.substr(0, G(completed).size()), G(completed));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.data, whole);
}

}  // namespace
