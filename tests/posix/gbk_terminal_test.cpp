// The GBK console's table on a real terminal: left to the terminal's wrap at exactly 80
// columns, given line ends of its own at any other width.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace devices;
using namespace text;

namespace {

// Runs the program on a terminal of the given width under the C locale, answering "1" and then
// "0", and returns everything the terminal received.
std::string listing_on_terminal(unsigned short columns)
{
    work_folder folder;
    folder.put_data(block(scope));
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 50;
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
        if (chdir(folder.path.c_str()) != 0)
            _exit(126);
        setenv("LC_ALL", "C", 1);
        execl(LABEQUIP_BINARY, "labequip", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string typed = "1\n0\n";
    if (write(terminal, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
        return {};
    std::string seen;
    char buffer[4096];
    ssize_t got;
    while ((got = read(terminal, buffer, sizeof buffer)) > 0)
        seen.append(buffer, static_cast<size_t>(got));
    waitpid(pid, nullptr, 0);
    close(terminal);
    return seen;
}

TEST(GbkTerminal, AtEightyColumnsTheTableIsLeftToTheWrap)
{
    std::string seen = listing_on_terminal(80);
    EXPECT_NE(seen.find(G(header + "│ 101│示波器│")), std::string::npos);
}

TEST(GbkTerminal, AtOtherWidthsEveryLineOfTheTableEnds)
{
    for (unsigned short columns : {79, 120}) {
        std::string seen = listing_on_terminal(columns);
        // The terminal turns each line end into a carriage return and a line feed.
        EXPECT_NE(seen.find(G(top + "\r\n" + header1 + "\r\n" + header2 + "\r\n" + separator + "\r\n" + "│ 101│")),
                  std::string::npos)
            << columns << " columns";
        EXPECT_NE(seen.find(G("│   -│\r\n" + separator + "\r\n" + bottom + "\r\n\r\n\r\n\r\n\r\n")), std::string::npos)
            << columns << " columns";
    }
}

} // namespace
