#!/usr/bin/env python3
"""A stocktake at a real terminal: tmux, on a UTF-8 locale, numbers typed as a person types them.

The prompt stands before each number, a Chinese number typed in UTF-8 finds its device, a number
typed twice is said to be seen already, a line too long is refused and the reading goes on, and the
empty line ends with the summary; the screen is read back with capture-pane.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from tmux_terminal import Terminal

BINARY = os.path.abspath(sys.argv[1])
MAKE_REGISTER = os.path.abspath(sys.argv[2])
DATA_FILE_NAME = sys.argv[3]
DEVICES = [
    ["101", "示波器", "示波器", "3000", "2020-01", "否", "-", "-", "-", "-"],
    ["一二", "ASCII", "四个汉字", "", "2020年1月", "否", "", "是", "", "报修"],
    ["103", "示波器", "示波器", "5000", "2015", "否", "-", "-", "-", "-"],
]
PROMPT = "扫描或输入设备编号(空行结束):"


if shutil.which("tmux") is None:
    print("skipped: tmux is not installed")
    sys.exit(77)

with tempfile.TemporaryDirectory() as folder:
    lines = "".join("\t".join(fields) + "\n" for fields in DEVICES)
    subprocess.run([MAKE_REGISTER, os.path.join(folder, DATA_FILE_NAME)], input=lines.encode(), check=True)
    # The shell stays after the program, so that its last screen can be read.
    terminal = Terminal("labequip-stocktake-%d" % os.getpid(), 100, 40, folder,
                        ["env LANG=C.UTF-8 LC_ALL=C.UTF-8 '%s' stocktake; echo ended $?; sleep 30" % BINARY])
    try:
        terminal.wait_for(PROMPT)
        terminal.type("101")
        terminal.wait_for("已清点: 101 示波器(示波器) 1/3")
        terminal.type("一二")
        terminal.wait_for("已清点: 一二 四个汉字(ASCII) 2/3")
        terminal.type("101")
        terminal.wait_for("已清点过: 101 已于 ")
        terminal.type("一二三四五")  # 10 bytes in GBK
        terminal.wait_for("太长,设备编号最多 9 字节(GBK),已忽略")
        terminal.type("")
        shown = terminal.wait_for("ended 0")
    finally:
        terminal.close()

rows = [row.rstrip() for row in shown.splitlines() if row.strip()]
expected = [
    PROMPT + "101",
    "已清点: 101 示波器(示波器) 1/3",
    PROMPT + "一二",
    "已清点: 一二 四个汉字(ASCII) 2/3",
    PROMPT + "101",
]
assert rows[:5] == expected, "\n".join(rows)
assert rows[5].startswith("已清点过: 101 已于 ") and rows[5].endswith(" 清点,不再记录"), rows[5]
assert rows[6] == PROMPT + "一二三四五", rows[6]
assert rows[7] == "无法识别的输入“一二三四五”: 太长,设备编号最多 9 字节(GBK),已忽略", rows[7]
assert rows[8] == PROMPT, rows[8]
assert rows[9:12] == ["清点结束: 已清点 2/3 台设备", "未清点 1 台:", "  位置 3  103 示波器(示波器)"], rows[9:12]
print("1 passed, 0 failed")
