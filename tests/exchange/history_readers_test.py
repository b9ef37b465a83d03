#!/usr/bin/env python3
"""Python's own csv and json modules read the history that labequip writes, and the register that
export --as-of rebuilds at each transaction's time is the one the history says.

Usage: history_readers_test.py LABEQUIP
"""
import csv
import datetime
import io
import json
import os
import subprocess
import sys
import tempfile

from exchange_facts import NAMES, TITLES, check, failures, guarded

PROGRAM = sys.argv[1]
HISTORY_COLUMNS = ["时间", "用户", "操作", "位置", "设备编号", "字段", "原值", "新值"]
KEYS = ["seq", "time", "user", "op", "position", "before", "after"]

# Values the CSV syntax or a spreadsheet's formulas could change on their way.
FIRST = [
    ["101", "示波器", "=1+1", "3,000", "2020-01", "否", "'x", '"是"', "-5", "-"],
    ["+86", "@cmd", "-1+1", "'", "-0.5", "-.5", "a,b", "-", "'-", "处理"],
]
# The second device's name changed and a third device appended.
SECOND = [FIRST[0], ["+86", "@cmd", "新名称", *FIRST[1][3:]], ["9字节编号", "十四字节的种类", "", "", "", "", "", "-", "-", "-"]]



def unguarded(value):
    return value[1:] if value.startswith("'") and guarded(value[1:]) == value else value


def labequip(folder, *arguments):
    return subprocess.run([PROGRAM, "--file", os.path.join(folder, "register"), *arguments], capture_output=True,
                          env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "TZ": "CST-8"})


def import_devices(folder, devices, replace):
    path = os.path.join(folder, "in.csv")
    with open(path, "w", encoding="utf-8-sig", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(NAMES)
        writer.writerows([[guarded(v) for v in device] for device in devices])
    done = labequip(folder, "import", *(["--replace"] if replace else []), path)
    check(done.returncode == 0, f"import exits 0: {done.stderr.decode(errors='replace')}")


def read_json_history(folder, *arguments):
    done = labequip(folder, "history", *arguments, "--format", "json")
    check(done.returncode == 0, f"history json exits 0: {done.stderr.decode(errors='replace')}")
    text = done.stdout.decode("utf-8")
    lines = text.split("\n")
    check(lines[0] == "[" and lines[-2] == "]" and lines[-1] == "", "json: the array's brackets on lines of their own")
    objects = json.loads(text)
    check(len(lines) == len(objects) + 3, "json: one object per line")
    return objects


def check_json(folder):
    objects = read_json_history(folder)
    check([list(o.keys()) for o in objects] == [KEYS] * len(objects), "json: the keys of each object, in order")
    for o in objects:
        for side in ("before", "after"):
            check(o[side] is None or list(o[side].keys()) == NAMES, f"json: {side} has the export's keys: {o[side]}")
        moment = datetime.datetime.fromisoformat(o["time"])
        check(moment.utcoffset() == datetime.timedelta(hours=8), f"json: the time has the local offset: {o['time']}")
        check(isinstance(o["seq"], int) and isinstance(o["position"], int), "json: seq and position are numbers")
    seqs = [o["seq"] for o in objects]
    check(seqs == sorted(seqs), "json: in journal order")
    # The first import made both positions, the second changed one and added one.
    touched = [(o["op"], o["position"]) for o in objects]
    check(touched == [("replace", 1), ("replace", 2), ("replace", 2), ("replace", 3)], f"json: records {touched}")
    check([o["after"] for o in objects[:2]] == [dict(zip(NAMES, d)) for d in FIRST], "json: the values as stored")
    check(objects[2]["before"] == dict(zip(NAMES, FIRST[1])) and objects[2]["after"] == dict(zip(NAMES, SECOND[1])),
          "json: a changed record's before and after")
    check(objects[3]["before"] is None, "json: an added record has no before")
    return objects


def check_csv(folder):
    done = labequip(folder, "history", "--format", "csv")
    check(done.returncode == 0, "history csv exits 0")
    check(done.stdout.startswith(b"\xef\xbb\xbf"), "csv: byte order mark, as the export writes")
    rows = list(csv.reader(io.StringIO(done.stdout.decode("utf-8-sig"), newline=""), strict=True))
    check(rows[0] == HISTORY_COLUMNS, f"csv: header {rows[0]}")
    check(all(len(row) == 8 for row in rows), "csv: eight columns in every row")
    values = [(row[2], row[3], unguarded(row[4]), row[5], unguarded(row[6]), unguarded(row[7])) for row in rows[1:]]
    expected = []
    for position, device in enumerate(FIRST, 1):
        expected += [("替换", str(position), device[0], TITLES[i], "", v) for i, v in enumerate(device) if v]
    expected.append(("替换", "2", "+86", "设备名称", "-1+1", "新名称"))
    expected += [("替换", "3", SECOND[2][0], TITLES[i], "", v) for i, v in enumerate(SECOND[2]) if v]
    check(values == expected, f"csv: one row per changed field:\n{values}\n{expected}")
    # A device's history by its number: only its own position's rows.
    done = labequip(folder, "history", "+86", "--format", "csv")
    rows = list(csv.reader(io.StringIO(done.stdout.decode("utf-8-sig"), newline=""), strict=True))
    check({row[3] for row in rows[1:]} == {"2"}, f"csv: history +86 is position 2's: {rows}")


def check_as_of(folder, objects):
    registers = {objects[0]["seq"]: FIRST, objects[-1]["seq"]: SECOND}
    for o in objects:
        done = labequip(folder, "export", "--as-of", o["time"], "--format", "json")
        check(done.returncode == 0, f"export --as-of {o['time']} exits 0: {done.stderr.decode(errors='replace')}")
        rebuilt = [list(d.values()) for d in json.loads(done.stdout.decode("utf-8"))]
        check(rebuilt == registers[o["seq"]], f"export --as-of {o['time']}: {rebuilt}")
    done = labequip(folder, "export", "--as-of", "2000-01-01")
    check(done.returncode == 1 and done.stdout == b"", "export --as-of before the journal is refused")
    check(objects[0]["time"].encode() in done.stderr, f"the refusal names the first time: {done.stderr.decode()}")


def damage_entry(folder, number):
    """Flips a byte in the middle of the journal's entry number (1 the first): kind 1, length 8, body, checksum 8."""
    path = os.path.join(folder, "register.journal")
    with open(path, "rb") as f:
        journal = bytearray(f.read())
    at = len(b"labequip-journal 1\n")
    for _ in range(number - 1):
        at += 1 + 8 + int.from_bytes(journal[at + 1:at + 9], "little") + 8
    journal[at + 9 + int.from_bytes(journal[at + 1:at + 9], "little") // 2] ^= 0x5A
    with open(path, "wb") as f:
        f.write(journal)


def check_damaged(folder):
    """The second of three transactions damaged: both formats show it in its place, the rest null or empty."""
    objects = read_json_history(folder)
    check([list(o.keys()) for o in objects] == [KEYS] * len(objects), "damaged json: the keys of each object")
    check([o["op"] for o in objects] == ["replace", "replace", "damaged", "replace", "replace"],
          f"damaged json: ops {[o['op'] for o in objects]}")
    damaged = objects[2]
    check(all(damaged[key] is None for key in KEYS if key != "op"), f"damaged json: all but its op null: {damaged}")
    done = labequip(folder, "history", "--format", "csv")
    rows = list(csv.reader(io.StringIO(done.stdout.decode("utf-8-sig"), newline=""), strict=True))
    check(all(len(row) == 8 for row in rows), "damaged csv: eight columns in every row")
    marked = [row for row in rows[1:] if row[2] == "已损坏"]
    check(marked == [["", "", "已损坏", "", "", "", "", ""]], f"damaged csv: one row, all but 操作 empty: {marked}")
    first_rows = len([v for d in FIRST for v in d if v])
    check(rows.index(marked[0]) == 1 + first_rows, "damaged csv: after the first import's rows")
    check("损坏".encode() in done.stderr, f"damaged: said on standard error: {done.stderr.decode()}")
    done = labequip(folder, "export", "--as-of", objects[0]["time"])
    check(done.returncode == 1 and done.stdout == b"", "export --as-of across the damaged entry is refused")
    check(objects[3]["time"].encode() in done.stderr, f"the refusal names the next time: {done.stderr.decode()}")


with tempfile.TemporaryDirectory() as folder:
    import_devices(folder, FIRST, replace=True)
    import_devices(folder, SECOND, replace=True)
    objects = check_json(folder)
    check_csv(folder)
    check_as_of(folder, objects)

with tempfile.TemporaryDirectory() as folder:
    for devices in (FIRST, SECOND, FIRST):
        import_devices(folder, devices, replace=True)
    damage_entry(folder, 3)
    check_damaged(folder)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
