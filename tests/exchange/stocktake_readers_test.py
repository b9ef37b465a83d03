#!/usr/bin/env python3
"""Python's own csv and json modules read what labequip stocktake --status writes, and the scans
that the history's JSON shows.

Usage: stocktake_readers_test.py LABEQUIP
"""
import csv
import datetime
import io
import json
import os
import subprocess
import sys
import tempfile

from exchange_facts import NAMES, check, failures, guarded

PROGRAM = sys.argv[1]
STATUS_COLUMNS = ["状态", "位置", "设备编号", "设备名称", "设备种类", "是否报废", "清点时间", "清点用户"]
STATUS_KEYS = ["state", "position", "time", "user"]

# Values the CSV syntax or a spreadsheet's formulas could change on their way, a scrapped device and
# a shared number among them.
DEVICES = [
    ["101", "示波器", "=1+1", "3,000", "2020-01", "否", "'x", '"是"', "-5", "-"],
    ["+86", "@cmd", "a,b\"c", "'", "-0.5", "是", "a,b", "-", "'-", "处理"],
    ["9字节编号", "十四字节的种类", "名称", "", "", "", "", "-", "-", "-"],
]
SCANNED = ["101", "+86", "=HYPER"]  # the last one is no device's


def unguarded(value):
    return value[1:] if value.startswith("'") and guarded(value[1:]) == value else value


def labequip(folder, *arguments, given=b""):
    return subprocess.run([PROGRAM, "--file", os.path.join(folder, "register"), *arguments], capture_output=True,
                          input=given, env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "TZ": "CST-8"})


def import_devices(folder):
    path = os.path.join(folder, "in.csv")
    with open(path, "w", encoding="utf-8-sig", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(NAMES)
        writer.writerows([[guarded(v) for v in device] for device in DEVICES])
    done = labequip(folder, "import", path)
    check(done.returncode == 0, f"import exits 0: {done.stderr.decode(errors='replace')}")


def check_status_csv(folder):
    done = labequip(folder, "stocktake", "--status", "--format", "csv")
    check(done.returncode == 0, f"status csv exits 0: {done.stderr.decode(errors='replace')}")
    check(done.stdout.startswith(b"\xef\xbb\xbf"), "status csv: byte order mark, as the export writes")
    rows = list(csv.reader(io.StringIO(done.stdout.decode("utf-8-sig"), newline=""), strict=True))
    check(rows[0] == STATUS_COLUMNS, f"status csv: header {rows[0]}")
    check(all(len(row) == 8 for row in rows), "status csv: eight columns in every row")
    values = [[unguarded(v) for v in row[:6]] for row in rows[1:]]
    expected = [["已清点", "1", "101", "=1+1", "示波器", "否"], ["已清点", "2", "+86", "a,b\"c", "@cmd", "是"],
                ["未清点", "3", "9字节编号", "名称", "十四字节的种类", ""], ["未登记", "", "=HYPER", "", "", ""]]
    check(values == expected, f"status csv: the devices and the unknown number:\n{values}\n{expected}")
    for row in rows[1:]:
        if row[0] == "未清点":
            check(row[6:] == ["", ""], f"status csv: a device not seen has no time or user: {row}")
        else:
            check(datetime.datetime.fromisoformat(row[6]).utcoffset() == datetime.timedelta(hours=8),
                  f"status csv: the time with the local offset: {row[6]}")


def check_status_json(folder):
    done = labequip(folder, "stocktake", "--status", "--format", "json")
    check(done.returncode == 0, f"status json exits 0: {done.stderr.decode(errors='replace')}")
    text = done.stdout.decode("utf-8")
    objects = json.loads(text)
    check(len(text.split("\n")) == len(objects) + 3, "status json: one object per line")
    check([o["state"] for o in objects] == ["seen", "seen", "not_seen", "unknown"], "status json: the states")
    for o, device in zip(objects, DEVICES):
        check(list(o.keys()) == STATUS_KEYS + NAMES, f"status json: the keys, the export's after them: {o}")
        check([o[name] for name in NAMES] == device, f"status json: the values as stored: {o}")
    check(objects[2]["time"] is None and objects[2]["user"] is None, "status json: not seen, no time or user")
    unknown = objects[3]
    check(unknown == {"state": "unknown", "position": None, "time": unknown["time"], "user": unknown["user"],
                      "num": "=HYPER"}, f"status json: the unknown number: {unknown}")
    moment = datetime.datetime.fromisoformat(objects[0]["time"])
    check(moment.utcoffset() == datetime.timedelta(hours=8), "status json: the time has the local offset")


def check_history_json(folder):
    done = labequip(folder, "history", "--format", "json")
    check(done.returncode == 0, "history json exits 0")
    scans = [o for o in json.loads(done.stdout.decode("utf-8")) if o["op"] == "scan"]
    check([(o["position"], o["number"]) for o in scans] == [(1, "101"), (2, "+86"), (None, "=HYPER")],
          f"history json: the scans: {scans}")
    check(all(o["seq"] is None and o["before"] is None and o["after"] is None for o in scans),
          "history json: a scan has no seq and no images")


with tempfile.TemporaryDirectory() as folder:
    import_devices(folder)
    done = labequip(folder, "stocktake", given="".join(n + "\n" for n in SCANNED).encode())
    check(done.returncode == 0, f"stocktake exits 0: {done.stderr.decode(errors='replace')}")
    check_status_csv(folder)
    check_status_json(folder)
    check_history_json(folder)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
