// Memory that runs out in the dialogue never aborts the program: every device entered before it
// ran out is saved.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

using namespace devices;
using namespace text;

namespace {

// Reads what the program writes until a read finds nothing more within the time. Returns false
// when the program's output has ended.
bool read_more(live_session& live)
{
    pollfd ready{live.from_program, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0)
        return false;
    char buffer[65536];
    ssize_t got = read(live.from_program, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    live.seen.append(buffer, static_cast<size_t>(got));
    return true;
}

bool ends_in(const std::string& seen, const std::string& text)
{
    return seen.size() >= text.size() && seen.compare(seen.size() - text.size(), text.size(), text) == 0;
}

TEST(Memory, RunningOutDuringALongAddSavesEveryDeviceEntered)
{
    if (sanitized_build())
        GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
    // Hundreds of thousands of devices are committed one by one before memory runs out: on a file
    // system in memory, where a sync costs nothing, where the machine has one.
    work_folder folder(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    folder.put_data(block(scope));
    session_options tight;
    tight.address_space_limit = 64ull << 20;
    live_session live = start_live(folder, tight);
    const std::string number_prompt = G("\n请你输入设备num号:");
    const std::string menu_prompt = G("请输入你要操作的序号:");
    const std::string added_notice = G("\t\t>>>>>>>>>>提示:已经完成一条记录的添加。<<<<<<<<<<\n");
    ASSERT_TRUE(live.wait_for(menu_prompt));
    live.type("2\n");
    ASSERT_TRUE(live.wait_for(number_prompt));
    // Devices are typed a few hundred at a time, each batch's answers read before the next, until
    // Add says that memory ran out and the menu is back.
    long added = 0;
    bool back_at_menu = false;
    for (long typed = 0; typed < 2000000 && !back_at_menu;) {
        std::string batch;
        const int batch_size = 200;
        for (int i = 0; i < batch_size; ++i, ++typed)
            batch += "d" + std::to_string(100000 + typed) + " k n p q r s\n";  // no menu choice among them
        live.seen.clear();
        live.type(batch);
        long added_now = 0;
        std::size_t counted_to = 0;
        while (!(back_at_menu = ends_in(live.seen, menu_prompt)) &&
               !(added_now == batch_size && ends_in(live.seen, number_prompt))) {
            ASSERT_TRUE(read_more(live)) << "the program stopped answering";
            for (std::size_t at = live.seen.find(added_notice, counted_to); at != std::string::npos;
                 at = live.seen.find(added_notice, counted_to)) {
                ++added_now;
                counted_to = at + added_notice.size();
            }
        }
        added += added_now;
    }
    ASSERT_TRUE(back_at_menu) << "memory never ran out";
    live.type("0\n");
    int status = live.finish();
    bool saved_and_left = live.seen.find(G("内存不足,已保存数据并退出")) != std::string::npos;
    EXPECT_TRUE(status == 0 || (status == 1 && saved_and_left)) << status;
    std::optional<std::string> saved = folder.data();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), static_cast<std::size_t>(1 + added) * 105);
    EXPECT_EQ(saved->substr(0, 105), block(scope));
}

}  // namespace
