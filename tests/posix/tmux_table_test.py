#!/usr/bin/env python3
"""The program in a real terminal: tmux, on a UTF-8 locale, 80 and 120 columns wide.

A listing of a few devices is asked for, and the screen is read back with capture-pane. Every bar
of the table must stand in the same column on every line, the borders' junctions under the bars,
and no line of the table may be broken by the terminal's wrap: for devices whose values fit their
columns, and for devices with five- and six-character names and a kind wider than its column,
which widen their columns.
"""
import os
import subprocess
import sys
import tempfile
import time

from tmux_terminal import ENV, Terminal, columns_of

BINARY = os.path.abspath(sys.argv[1])
MAKE_REGISTER = os.path.abspath(sys.argv[2])
DATA_FILE_NAME = sys.argv[3]
FITTING = [
    ["101", "示波器", "示波器", "3000", "2020-01", "否", "-", "-", "-", "-"],
    ["7", "ab", "", "1", "", "", "", "", "", ""],
    ["一二", "ASCII", "四个汉字", "", "2020年1月", "否", "", "是", "", "报修"],
]
WIDE = FITTING + [
    ["2", "四个汉字", "五个汉字呀", "1", "2021", "否", "", "", "-", "-"],
    ["3", "k", "六个汉字呀呀", "", "", "", "", "", "", ""],
]


def write_register(path, devices):
    lines = "".join("\t".join(fields) + "\n" for fields in devices)
    subprocess.run([MAKE_REGISTER, path], input=lines.encode(), check=True)


def check_listing(width, devices, table_width):
    with tempfile.TemporaryDirectory() as folder:
        write_register(os.path.join(folder, DATA_FILE_NAME), devices)
        terminal = Terminal("labequip-test-%d-%d" % (os.getpid(), width), width, 60, folder,
                            ["env", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", BINARY])
        try:
            terminal.wait_for("请输入你要操作的序号:")
            terminal.type("1")
            shown = terminal.wait_for("└")
            # Leave through 0 and wait for the session to end with the program, so the program
            # has saved before its folder is removed.
            terminal.type("0")
            deadline = time.time() + 10
            while time.time() < deadline and subprocess.run(
                    terminal.tmux + ["has-session"], env=ENV, capture_output=True).returncode == 0:
                time.sleep(0.05)
        finally:
            terminal.close()
    table = [line for line in shown.splitlines() if line[:1] in ("┌", "│", "├", "└")]
    assert len(table) == 4 + 2 * len(devices) + 1, "table broken into other lines:\n" + shown
    bars = columns_of(table[1], "│")
    assert len(bars) == 11, table[1]
    assert bars[-1] + 1 == table_width, "a table %d columns wide: %r" % (bars[-1] + 1, table[1])
    for line in table:
        assert line[-1] in "┐│┤┘", "line broken by the wrap: %r" % line
        assert columns_of(line, "┌┬┐│├┼┤└┴┘") == bars, "out of line at %d columns: %r" % (width, line)
    print("%d columns: %d table lines, bars at %s" % (width, len(table), bars))


for width in (80, 120):
    check_listing(width, FITTING, 69)
    # The kind widens from 6 columns to 8, the name from 8 to 12.
    check_listing(width, WIDE, 75)
print("1 passed, 0 failed")
