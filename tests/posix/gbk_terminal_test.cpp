// The GBK console's table on a real terminal: left to the terminal's wrap at exactly 80
// columns, given line ends of its own at any other width.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

using namespace devices;
using namespace text;

namespace {

// Runs the program on a terminal of the given width under the C locale on a register of data,
// answering typed (a listing, then leaving), and returns everything the terminal received.
std::string listing_on_terminal(unsigned short columns, const std::string& data = block(scope),
                                const std::string& typed = "1\n0\n")
{
    work_folder folder;
    folder.put_data(data);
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

// The lines of the GBK table as the terminal received them (each ended by the terminal's "\r\n"),
// from the top border to the bottom border.
std::vector<std::string> table_lines(const std::string& seen)
{
    std::vector<std::string> lines;
    std::size_t at = seen.find(G("┌"));
    while (at != std::string::npos && at < seen.size()) {
        std::size_t end = seen.find("\r\n", at);
        lines.push_back(seen.substr(at, end - at));
        if (lines.back().compare(0, 2, G("└")) == 0 || end == std::string::npos)
            break;
        at = end + 2;
    }
    return lines;
}

// The byte offsets, which are the columns on the GBK console, of every bar, corner and junction
// of a GBK line.
std::vector<std::size_t> box_offsets(const std::string& gbk_line)
{
    std::vector<std::string> boxes;
    for (const char* box : {"┌", "┬", "┐", "│", "├", "┼", "┤", "└", "┴", "┘"})
        boxes.push_back(G(box));
    std::vector<std::size_t> offsets;
    for (std::size_t at = 0; at < gbk_line.size(); at += static_cast<unsigned char>(gbk_line[at]) < 0x80 ? 1 : 2)
        for (const std::string& box : boxes)
            if (gbk_line.compare(at, 2, box) == 0)
                offsets.push_back(at);
    return offsets;
}

// A name of nine bytes (three letters, three Chinese characters) and a kind of eight.
const std::vector<std::string> odd_name = {"5", "四个汉字", "abc四五六", "1", "", "", "", "", "", ""};

TEST(GbkTerminal, AtOtherWidthsAWiderValueWidensItsColumnByWholeStrokes)
{
    std::string seen = listing_on_terminal(120, block(scope) + block(odd_name));
    std::vector<std::string> table = table_lines(seen);
    ASSERT_EQ(table.size(), 9u) << seen;
    // The kind widens to 8 columns (four strokes), the name of 9 to 10 (five strokes).
    EXPECT_EQ(table.front(), G("┌──┬────┬─────┬──┬─────┬──┬─────┬──┬──┬──┐"));
    EXPECT_EQ(table[1], G("│设备│  设备  │ 设备名称 │设备│ 设备购入 │是否│ 报废日期 │是否│破损│处理│"));
    EXPECT_EQ(table[6], G("│   5│四个汉字│ abc四五六│   1│          │    │          │    │    │    │"));
    std::vector<std::size_t> first = box_offsets(table.front());
    EXPECT_EQ(first.size(), 11u);
    for (const std::string& line : table)
        EXPECT_EQ(box_offsets(line), first) << line;
}

TEST(GbkTerminal, AtEightyColumnsAWiderValuePushesItsRowAsBefore)
{
    std::string seen = listing_on_terminal(80, block(odd_name));
    EXPECT_NE(seen.find(G(header + "│   5│四个汉字│abc四五六│   1│")), std::string::npos);
}

// A control character stored in the register never reaches a terminal: it shows as "?", in the
// table and in the prompt that shows the old value. To a file or a pipe the bytes go as stored.
TEST(GbkTerminal, StoredControlCharactersShowAsQuestionMarks)
{
    std::string record = block({"9", "\x7f", "a\x1b[31mb", "", "", "", "", "", "", ""});
    for (unsigned short columns : {80, 120}) {
        std::string seen = listing_on_terminal(columns, record, "6\n9\n0\n3\n9\n1\n9 n k p t s d\n0\n0\n");
        EXPECT_NE(seen.find(G("│   9│     ?│ a?[31mb│")), std::string::npos) << columns << " columns";
        EXPECT_NE(seen.find(G("请输入新设备名称(原来是 a?[31mb ):")), std::string::npos) << columns << " columns";
        EXPECT_EQ(seen.find_first_of(std::string("\x1b\x7f")), std::string::npos) << columns << " columns";
    }
}

}  // namespace
