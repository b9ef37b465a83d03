// An import that is stopped while it commits leaves the register it found, or, once the next start
// has settled its transaction, the register it made.
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace devices;

namespace {

std::string many_devices(int count, const std::string& kind)
{
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += block({std::to_string(i), kind, "示波器", "3000", "2020", "否", "-", "-", "-", "-"});
    return bytes;
}

// The CSV that export writes for many_devices(count, kind).
std::string many_rows(int count, const std::string& kind)
{
    std::string csv =
        "设备编号,设备种类,设备名称,设备价格,设备购入日期,是否报废,报废日期,是否损坏,破损耗费,处理方式\r\n";
    for (int i = 0; i < count; ++i)
        csv += std::to_string(i) + "," + kind + ",示波器,3000,2020,否,-,-,-,-\r\n";
    return csv;
}

TEST(ImportInterrupted, AnImportWhoseSaveIsCutShortLeavesTheOldRegister)
{
    const std::string old_register = many_devices(1000, "万用表");
    work_folder folder;
    folder.put_data(old_register);
    put_file(folder, "new.csv", many_rows(20000, "示波器"));
    session_options options;
    options.arguments = {"import", "--replace", "new.csv"};
    options.file_size_limit = 100000;  // the new register's copy stops partway
    session_result result = run_in(folder, "", options);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find(G("无法保存登记册")), std::string::npos) << result.errors;
    EXPECT_EQ(result.data, old_register);
}

TEST(ImportInterrupted, AKillAtAnyMomentLeavesTheOldOrTheNewRegisterWhole)
{
    const std::string old_register = many_devices(1000, "万用表");
    const std::string new_register = many_devices(100000, "示波器");
    const std::string csv = many_rows(100000, "示波器");

    work_folder timing;
    put_file(timing, "new.csv", csv);
    session_options options;
    options.arguments = {"import", "--replace", "new.csv"};
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_in(timing, "", options).status, 0);
    auto whole_run = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(timing.data(), new_register);

    const int kills = 12;
    for (int k = 0; k < kills; ++k) {
        work_folder folder;
        folder.put_data(old_register);
        put_file(folder, "new.csv", csv);
        live_session live = start_live(folder, options);
        std::this_thread::sleep_for(whole_run * (k + 1) / kills);
        kill(live.pid, SIGKILL);
        live.finish();
        // The next start settles what the journal holds of the import.
        ASSERT_EQ(run_in(folder, "0\n").status, 0) << "kill " << k;
        std::optional<std::string> after = folder.data();
        ASSERT_TRUE(after);
        ASSERT_TRUE(*after == old_register || *after == new_register)
            << "kill " << k << ": " << after->size() << " bytes";
    }
}

}  // namespace
