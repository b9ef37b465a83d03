#!/usr/bin/env python3
"""Python's own csv and json modules read what the export writes and agree field by field, and
files written by Python's csv import into the same records.

Usage: python_readers_test.py EXCHANGE_TOOL
       python_readers_test.py LABEQUIP --command-line

With --command-line the same checks run through the program's own export and import commands.
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

from exchange_facts import FIELDS, NAMES, TITLES, check, failures, guarded

TOOL = sys.argv[1]
THROUGH_COMMAND_LINE = sys.argv[2:] == ["--command-line"]

# Values that the CSV syntax, a spreadsheet's formulas or the guard could change on their way.
DEVICES = [
    ["101", "示波器", "=1+1", "3,000", "2020-01", "否", "'x", '"是"', "-5", "-"],
    ["+86", "@cmd", "-1+1", "'", "-0.5", "-.5", 'a,b"c', "-", "'-", "处理"],
    ["9字节编号", "十四字节的种类", "名称", "", "", "", "", "", "", ""],
    ["101", "repeat", "=HYPERLINK", "''", "-", "--5", "@", "+", "=", "'''"],
]
# Values that only a foreign data file holds: export must still write them readably.
FOREIGN = [["102", "tab\there", "two\r\nl", "lf\nx", "cr\ry", "", "", "", "", ""]]



def register_bytes(devices):
    out = b""
    for device in devices:
        for value, (_, _, size) in zip(device, FIELDS):
            out += value.encode("gbk").ljust(size, b"\0")
    return out


def run(*arguments):
    """Runs the test driver's command, or the program's command that does the same."""
    if not THROUGH_COMMAND_LINE:
        return subprocess.run([TOOL, *arguments], capture_output=True)
    if arguments[0] == "export":
        _, register, fmt, encoding, output = arguments
        command = [TOOL, "--file", register, "export", "--format", fmt, "--encoding", encoding, "--output", output]
    else:
        _, path, encoding, register = arguments
        if os.path.exists(register):
            os.remove(register)
        forced = [] if encoding == "detect" else ["--encoding", encoding]
        command = [TOOL, "--file", register, "import", "--replace", *forced, path]
    return subprocess.run(command, capture_output=True, env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"})


def export(folder, devices, fmt, encoding):
    register = os.path.join(folder, "register")
    with open(register, "wb") as f:
        f.write(devices if isinstance(devices, bytes) else register_bytes(devices))
    output = os.path.join(folder, "out")
    done = run("export", register, fmt, encoding, output)
    with open(output, "rb") as f:
        return done, f.read()


def check_csv_export(folder):
    devices = DEVICES + FOREIGN
    for encoding, python_encoding in [("utf-8", "utf-8"), ("gbk", "gbk")]:
        done, raw = export(folder, devices, "csv", encoding)
        check(done.returncode == 0, f"csv {encoding} export exits 0")
        check(raw.startswith(b"\xef\xbb\xbf") == (encoding == "utf-8"), f"csv {encoding}: byte order mark")
        check(raw.endswith(b"\r\n") and b"\n" not in raw.replace(b"\r\n", b"").replace(b"lf\nx", b""),
              f"csv {encoding}: rows end in CR LF")
        text = raw.decode(python_encoding)
        if text.startswith("\ufeff"):
            text = text[1:]
        rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
        check(rows[0] == TITLES, f"csv {encoding}: header {rows[0]}")
        check(len(rows) == 1 + len(devices), f"csv {encoding}: {len(rows) - 1} rows")
        for device, row in zip(devices, rows[1:]):
            check(row == [guarded(v) for v in device], f"csv {encoding}: {row} for {device}")


def check_json_export(folder):
    devices = DEVICES + FOREIGN
    done, raw = export(folder, devices, "json", "utf-8")
    check(done.returncode == 0, "json export exits 0")
    objects = json.loads(raw.decode("utf-8"))
    check([list(o.keys()) for o in objects] == [NAMES] * len(devices), "json: keys in field order")
    check([list(o.values()) for o in objects] == devices, "json: values as stored")
    lines = raw.decode("utf-8").split("\n")
    check(len(lines) == len(devices) + 3 and lines[0] == "[" and lines[-2] == "]", "json: one object per line")


def check_unconvertible(folder):
    damaged = bytearray(register_bytes([["7", "示波器", "", "", "", "", "", "", "", ""]]))
    damaged[10 + 4] = 0xFF
    for fmt in ["csv", "json"]:
        done, raw = export(folder, bytes(damaged), fmt, "utf-8")
        check(done.returncode == 1, f"{fmt}: an undecodable field makes the exit status 1")
        check("“7”".encode() in done.stderr and "设备种类".encode() in done.stderr,
              f"{fmt}: the fault names number and field: {done.stderr.decode(errors='replace')}")
        check("示波\ufffd".encode() in raw, f"{fmt}: U+FFFD in the output")


def check_python_files_import(folder):
    order = [6, 0, 2, 1, 3, 4, 5, 7, 8, 9]  # columns shuffled
    # UTF-16 with tabs is a spreadsheet's "Unicode text"; Python's utf-16 writes its byte order mark.
    variants = [
        ("utf-8-sig", "\r\n", TITLES, csv.QUOTE_MINIMAL, ","),
        ("utf-8", "\n", NAMES, csv.QUOTE_MINIMAL, ","),
        ("gbk", "\r\n", TITLES, csv.QUOTE_ALL, ","),
        ("gbk", "\n", NAMES, csv.QUOTE_MINIMAL, ","),
        ("utf-16", "\r\n", TITLES, csv.QUOTE_MINIMAL, "\t"),
        ("utf-16", "\n", NAMES, csv.QUOTE_MINIMAL, ","),
    ]
    for encoding, line_end, header, quoting, delimiter in variants:
        text = io.StringIO(newline="")
        writer = csv.writer(text, lineterminator=line_end, quoting=quoting, delimiter=delimiter)
        writer.writerow([header[i] for i in order])
        for device in DEVICES:
            writer.writerow([guarded(device[i]) for i in order])
        path = os.path.join(folder, "in.csv")
        with open(path, "wb") as f:
            f.write(text.getvalue().encode(encoding))
        register = os.path.join(folder, "imported")
        done = run("import", path, "detect", register)
        what = f"import of {encoding} {line_end!r} {delimiter!r} {header[0]}"
        check(done.returncode == 0, f"{what} exits 0: {done.stderr.decode(errors='replace')}")
        if done.returncode == 0:
            with open(register, "rb") as f:
                check(f.read() == register_bytes(DEVICES), f"{what}: the same records byte for byte")

    # Absent columns get what Add gives.
    path = os.path.join(folder, "few.csv")
    with open(path, "w", encoding="utf-8-sig", newline="") as f:
        csv.writer(f).writerows([["设备名称", "设备编号"], ["示波器", "1"]])
    register = os.path.join(folder, "imported")
    done = run("import", path, "detect", register)
    check(done.returncode == 0, "import of two columns exits 0")
    with open(register, "rb") as f:
        check(f.read() == register_bytes([["1", "", "示波器", "", "", "", "", "-", "-", "-"]]),
              "absent columns: empty, and - for the last three")


with tempfile.TemporaryDirectory() as folder:
    check_csv_export(folder)
    check_json_export(folder)
    check_unconvertible(folder)
    check_python_files_import(folder)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
