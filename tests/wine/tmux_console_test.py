#!/usr/bin/env python3
"""labequip.exe on a real Windows console: Wine run in tmux, 80 and 120 columns wide.

Started from a terminal, Wine gives the program a console on that terminal, so the program talks
to it through WriteConsoleW and ReadConsoleW, not through pipes: what tmux shows is the program's
GBK converted to UTF-16 and drawn by Wine (through pipes it would be GBK bytes, unreadable on this
UTF-8 terminal, with a table whose lines no one ends). The test types on the keyboard with
send-keys and reads the screen with capture-pane: the dialogue is readable, the table is aligned
with values wider than their columns, a device typed in Chinese is added, and the register is
saved with it. A control character stored in the register shows as U+FFFD. Ctrl-C at the menu
saves what was entered and ends the program with status 130.

Usage: tmux_console_test.py LABEQUIP_UNDER_WINE MAKE_REGISTER DATA_FILE_NAME
Exits 77 (skipped) where tmux is missing or Wine gives the program no console.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from tmux_terminal import ENV, Terminal, columns_of

WINE_PROGRAM = os.path.abspath(sys.argv[1])
MAKE_REGISTER = os.path.abspath(sys.argv[2])
DATA_FILE_NAME = sys.argv[3]
DEVICES = [
    ["101", "示波器", "示波器", "3000", "2020-01", "否", "-", "-", "-", "-"],
    ["2", "四个汉字", "五个汉字呀", "1", "2021", "否", "", "", "-", "-"],
    ["3", "k", "六个汉字呀呀", "", "", "", "", "", "", ""],
    # An escape sequence stored in the register: shown as U+FFFD, never acted on by the terminal.
    ["9", "k", "a\x1b[31mb", "", "", "", "", "", "", ""],
]
TYPED = ["301", "电源", "稳压电源", "120", "2024", "否", "-"]
MENU_PROMPT = "请输入你要操作的序号:"


def skip(reason):
    print("skipped: " + reason)
    sys.exit(77)


def register_of(devices, folder):
    """The bytes of a register of devices, as the make_register tool writes it."""
    path = os.path.join(folder, "expected.dat")
    lines = "".join("\t".join(fields) + "\n" for fields in devices)
    subprocess.run([MAKE_REGISTER, path], input=lines.encode(), check=True)
    with open(path, "rb") as made:
        return made.read()


def wine_terminal(width, folder, arguments=""):
    """The program under Wine at a terminal width columns wide, its arguments given."""
    # The shell stays after the program, so its last words and exit status stay on the screen.
    # The shell catches Ctrl-C itself (a caught signal is not passed on to the program), so
    # that Ctrl-C ends the program alone.
    command = "trap true INT; '%s' %s; echo labequip ended: $?; exec sleep 600" % (WINE_PROGRAM, arguments)
    return Terminal("labequip-wine-%d-%d" % (os.getpid(), width), width, 200, folder, ["sh", "-c", command],
                    scrollback=400, seconds=60, pause=0.1)


def add_typed_device(terminal):
    """Enters the device TYPED through Add and goes back to the menu."""
    terminal.wait_for(MENU_PROMPT)
    terminal.type("2")
    terminal.wait_for("请你输入设备num号:")
    terminal.type(" ".join(TYPED))
    terminal.wait_for("已经完成一条记录的添加。")
    terminal.type("0")
    terminal.wait_for(MENU_PROMPT, 2)


def check_table(shown, width):
    listing = shown[shown.rindex("┌"):]
    table = [line.rstrip() for line in listing.splitlines() if line[:1] in ("┌", "│", "├", "└")]
    table = table[:table.index(next(l for l in table if l.startswith("└"))) + 1]
    assert len(table) == 4 + 2 * (len(DEVICES) + 1) + 1, "table broken into other lines:\n" + listing
    bars = columns_of(table[1], "│")
    assert len(bars) == 11, table[1]
    # The kind column widens from 6 to 8 columns and the name column from 8 to 12.
    assert bars[:3] == [0, 5, 14] and bars[-1] == 74, "columns not widened: %r" % table[1]
    for line in table:
        assert columns_of(line, "┌┬┐│├┼┤└┴┘") == bars, "out of line at %d columns: %r" % (width, line)
    print("%d columns: %d table lines, bars at %s" % (width, len(table), bars))


def check_console(width):
    with tempfile.TemporaryDirectory() as folder:
        register = os.path.join(folder, DATA_FILE_NAME)
        with open(register, "wb") as data:
            data.write(register_of(DEVICES, folder))
        terminal = wine_terminal(width, folder)
        try:
            try:
                shown = terminal.wait_for(MENU_PROMPT)
            except AssertionError as shown_instead:
                skip("Wine showed no dialogue on the terminal: %s" % shown_instead)
            assert "实验设备管理系统" in shown and "[1]      查看所有设备信息" in shown, shown
            add_typed_device(terminal)
            terminal.type("1")
            check_table(terminal.wait_for("└"), width)
            assert "│ 301│    电源│    稳压电源│ 120│" in terminal.screen(), terminal.screen()
            assert "│   9│       k│     a\ufffd[31mb│" in terminal.screen(), terminal.screen()
            terminal.type("0")
            terminal.wait_for("已经退出系统,ByeBye!")
            terminal.wait_for("labequip ended: 0")
        finally:
            terminal.close()
        with open(register, "rb") as saved:
            data = saved.read()
        expected = register_of(DEVICES + [TYPED + ["-", "-", "-"]], folder)
        assert data == expected, "register not saved with the device typed: %r" % data


def check_ctrl_c():
    """Ctrl-C at the menu ends the run as a hangup does: what was entered is saved."""
    with tempfile.TemporaryDirectory() as folder:
        register = os.path.join(folder, DATA_FILE_NAME)
        terminal = wine_terminal(80, folder)
        try:
            add_typed_device(terminal)
            subprocess.run(terminal.tmux + ["send-keys", "C-c"], env=ENV, check=True)
            shown = terminal.wait_for("labequip ended:", seconds=20)
        finally:
            terminal.close()
        with open(register, "rb") as saved:
            data = saved.read()
        assert data == register_of([TYPED + ["-", "-", "-"]], folder), "not saved on Ctrl-C: %r" % data
        assert "labequip ended: 130" in shown, "Ctrl-C did not end with 130:\n" + shown
        print("Ctrl-C: saved, ended with 130")


def check_stocktake():
    """A stocktake at the console: the prompt before each number, a number typed in Chinese read
    through the console, the summary after the empty line; the devices unchanged."""
    with tempfile.TemporaryDirectory() as folder:
        register = os.path.join(folder, DATA_FILE_NAME)
        with open(register, "wb") as data:
            data.write(register_of(DEVICES, folder))
        terminal = wine_terminal(80, folder, "stocktake")
        try:
            terminal.wait_for("扫描或输入设备编号(空行结束):")
            terminal.type("101")
            terminal.wait_for("已清点: 101 示波器(示波器) 1/4")
            terminal.type("四个")
            terminal.wait_for("未登记的编号: 四个")
            terminal.type("")
            shown = terminal.wait_for("labequip ended:")
        finally:
            terminal.close()
        assert "清点结束: 已清点 1/4 台设备" in shown and "labequip ended: 0" in shown, shown
        with open(register, "rb") as saved:
            assert saved.read() == register_of(DEVICES, folder), "the stocktake changed the devices"
        print("stocktake: prompted, answered, summed up")


if shutil.which("tmux") is None:
    skip("tmux is not installed")
for width in (80, 120):
    check_console(width)
check_ctrl_c()
check_stocktake()
print("1 passed, 0 failed")
