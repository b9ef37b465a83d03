#!/usr/bin/env python3
"""The report as a browser shows it: headless Chromium loads the page labequip report writes, and
every headline figure and every row per kind in its DOM is what Python computes on its own from
export --format json and history --format json of the same register, and the stocktake's section
what it computes from stocktake --status --format json; the page is printed to PDF (pdftotext
finds its title and sections) and shot, and refers to nothing outside itself.

The register has a year of history made under faketime: a first import in March (the period starts
before the journal), devices added by the dialogue and by import, one device repaired twice, a
device scrapped, prices and dates in each lenient form and some that no form reads, and a
stocktake over two December days with a device added after it.

The same year is then made on a database, on a PostgreSQL server of the test's own started under
libfaketime, its clock set before each change (the database takes only the server's time).

Usage: report_in_browser_test.py LABEQUIP [SERVER_SCRIPT SERVER_FOLDER]
Exit 77 (skipped) where chromium, faketime or poppler-utils is missing, with the reason; the
database's part alone is skipped, said so, where the server's binaries are missing.
"""
import csv
import datetime
import glob
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from decimal import Decimal

PROGRAM = os.path.abspath(sys.argv[1])
ZONE = "CST-8"
TZINFO = datetime.timezone(datetime.timedelta(hours=8))
NAMES = ["num", "kind", "name", "price", "buy_time", "scrapped", "scrap_date", "damaged", "cost", "handleway"]
TITLES = ["设备编号", "设备种类", "设备名称", "设备价格", "设备购入日期", "是否报废", "报废日期", "是否损坏", "破损耗费", "处理方式"]
SECTIONS = ["实验室设备年度报表", "总览", "按种类", "按月份", "新增设备", "报废设备", "维修记录", "无法识别的数值"]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def skip(why):
    print("skipped:", why)
    sys.exit(77)


# ----- The register and its year ------------------------------------------------------------------

# Devices before the journal: each lenient form of a price and a date, and values no form reads.
FIRST_IMPORT = [
    ["P1", "示波器", "示波器甲", "1200", "2025-3-1", "否", "-"],
    ["P2", "示波器", "示波器乙", "1,200", "2025/6/1", "否", "-"],
    ["P3", "电脑", "电脑甲", "1200元", "2026.2", "否", "-"],
    ["P4", "电脑", "电脑乙", "￥1200.50", "2026-01", "否", "-"],
    ["P5", "万用表", "万用表甲", "3000", "20250301", "是", "2025-12-01"],
    ["P6", "万用表", "万用表乙", "800", "2025年3月", "是", "2026年2月1日"],
    ["P7", "电脑", "电脑丙", "面议", "2025-5-1", "否", "-"],
    ["P8", "显示器", "显示器甲", "500", "去年", "否", "-"],
    ["P9", "显示器", "显示器乙", "600", "2025-01", "是", "不详"],
    ["P10", "离心机", "离心机甲", "25000", "2024-3-1", "否", "-"],
]
LATER_IMPORT = [
    ["B1", "电脑", "电脑丁", "4,800", "2026/9/1", "否", "-"],
    ["B2", "天平", "天平甲", "12.5", "2026年9月", "否", "-"],
]
# The year: (when, what). A string is typed at the dialogue (UTF-8); a list is imported.
YEAR = [
    ("2026-03-15 10:00:00", FIRST_IMPORT),
    ("2026-04-02 09:30:00", "2\nA1 示波器 示波器丙 2500 2026-4-1 否 -\n0\n0\n"),
    ("2026-04-20 14:00:00", "5\nP1\n1\n是 300 报修\n0\n0\n"),
    ("2026-06-10 11:00:00", "5\nP1\n1\n否 150.5 修好\n0\n0\n"),
    ("2026-06-15 16:00:00", "5\nP2\n1\n是 待定 报修\n0\n0\n"),
    ("2026-08-05 10:00:00", "3\nP7\n1\nP7 电脑丙 电脑 2026-08-05 是 2025-5-1 面议\n0\n0\n"),
    ("2026-09-09 10:00:00", LATER_IMPORT),
    ("2026-10-10 10:00:00", "2\nA2 天平 天平乙 坏 2026-10-1 否 -\n0\n0\n"),
    ("2026-11-11 10:00:00", "3\nA1\n1\nA1 示波器丙 示波器 - 否 2026-4-1 2600\n0\n0\n"),
    ("2026-12-01 10:00:00", "5\nA2\n1\n是 ￥80 报修\n0\n0\n"),
    # The stocktake, after every change (a damaged change is found by counting changes): over two
    # days, a device scanned twice, a scrapped one, numbers the register does not hold.
    ("2026-12-10 09:00:00", ("stocktake", "P1\nP3\nA1\nP5\nX99\n")),
    ("2026-12-11 14:00:00", ("stocktake", "P1\nB2\nY7\nX99\n")),
    # A device added after the stocktake's first day: not in the register at its end.
    ("2026-12-20 10:00:00", "2\nA3 天平 天平丙 300 2026-12-20 否 -\n0\n0\n"),
]
MADE_AT = "2026-12-28 10:00:00"


# faketime's library, where Debian's package puts it for this machine's architecture.
LIBFAKETIME = next(iter(sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1"))), "libfaketime.so.1")


class Register:
    """A register the program is run on: a data file, or a database on the tests' server."""

    def __init__(self, folder, where):
        self.folder = folder
        self.where = where

    def run(self, when, arguments, typed=""):
        environment = {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "TZ": ZONE, "HOME": self.folder,
                       # faketime's library comes first, which a sanitized build would refuse.
                       "ASAN_OPTIONS": "verify_asan_link_order=0"}
        if when:
            # The library itself, its clock starting at when: the faketime command would share its
            # clock through a semaphore named by its own process id, which a stale one of an
            # earlier run under that id refuses.
            environment.update(LD_PRELOAD=LIBFAKETIME, FAKETIME="@" + when)
        return subprocess.run([PROGRAM, *self.where, *arguments], input=typed.encode(), capture_output=True,
                              cwd=self.folder, env=environment)


def make_year(register, at_server_time=None):
    for when, what in YEAR:
        if at_server_time:
            at_server_time(when)
        if isinstance(what, tuple):
            done = register.run(when, [what[0]], what[1])
        elif isinstance(what, list):
            path = os.path.join(register.folder, "in.csv")
            with open(path, "w", encoding="utf-8-sig", newline="") as f:
                writer = csv.writer(f)
                writer.writerow(TITLES)
                writer.writerows([row + ["-", "-", "-"] for row in what])
            done = register.run(when, ["import", path])
        else:
            done = register.run(when, [], what)
        check(done.returncode == 0, f"{when}: the change is made ({done.stderr.decode(errors='replace')})")


# ----- An independent computation -----------------------------------------------------------------

def moment(text):
    return int(datetime.datetime.fromisoformat(text).timestamp() * 1_000_000)


def local_moment(text):
    return int(datetime.datetime.fromisoformat(text).replace(tzinfo=TZINFO).timestamp() * 1_000_000)


def amount(text):
    m = re.fullmatch(r"\s*(?:￥|¥)?\s*(\d{1,3}(?:,\d{3})+|\d+)(?:\.(\d{1,2}))?\s*(?:元|圆)?\s*", text)
    if not m:
        return None
    return Decimal(m.group(1).replace(",", "")) + (Decimal("0." + m.group(2)) if m.group(2) else 0)


def date_of(text):
    text = text.strip()
    forms = [r"(\d{4})([-/.])(\d{1,2})(?:\2(\d{1,2}))?", r"(\d{4})(年)(\d{1,2})月(?:(\d{1,2})日)?"]
    for form in forms:
        m = re.fullmatch(form, text)
        if m:
            year, month, day = int(m.group(1)), int(m.group(3)), int(m.group(4) or 1)
            break
    else:
        m = re.fullmatch(r"(\d{4})(\d{2})(\d{2})", text)
        if not m:
            return None
        year, month, day = int(m.group(1)), int(m.group(2)), int(m.group(3))
    try:
        return datetime.date(year, month, day)
    except ValueError:
        return None


def register_at(current, entries, at):
    """The register at a moment: the current one with every change after it undone."""
    rows = list(current)
    for e in reversed(entries):
        if e["time"] <= at:
            break
        position = e["position"] - 1
        while len(rows) <= position:
            rows.append(None)
        rows[position] = e["before"]
    return [r for r in rows if r is not None]


class Sum:
    def __init__(self):
        self.devices, self.value, self.unreadable, self.undated = 0, Decimal(0), 0, 0

    def count(self, device):
        self.devices += 1
        price = amount(device["price"])
        if price is None:
            self.unreadable += 1
        else:
            self.value += price


def expected_figures(current, history, start, end):
    """The report's figures, computed from export's and history's JSON."""
    # A stocktake's scans are in the history too, and change nothing.
    changes = [dict(e, time=moment(e["time"])) for e in history if e["op"] not in ("damaged", "scan")]
    entries = [e for e in changes if e["position"] is not None]
    # The register cannot be taken back past a change that has no records (another program's
    # change to a data file): from it on the history is whole, before it the dates tell.
    barriers = [e["time"] for e in changes if e["position"] is None]
    # Nor past a damaged entry of the journal: from the next change on it is whole again.
    for at, e in enumerate(history):
        later = [h for h in history[at + 1:] if h["time"] is not None]
        if e["op"] == "damaged" and later:
            barriers.append(moment(later[0]["time"]))
    earliest = max([changes[0]["time"], *barriers])
    base = start if start >= earliest else earliest
    start_day = datetime.datetime.fromtimestamp(start / 1e6, TZINFO).date()
    end_day = datetime.datetime.fromtimestamp(end / 1e6, TZINFO).date()
    figures = {name: Sum() for name in ("start", "end", "added", "scrapped")}
    kinds = {}

    def kind(device):
        return kinds.setdefault(device["kind"], {"held": Sum(), "added": 0, "scrapped": 0, "repair_cost": Decimal(0)})

    def held_at_end(device):
        figures["end"].count(device)
        kind(device)["held"].count(device)

    dates_decide_end = base > end
    ending = [] if dates_decide_end else register_at(current, entries, end)
    if base == start:
        for device in register_at(current, entries, start):
            if device["scrapped"] != "是":
                figures["start"].count(device)
    else:
        # Before the journal: whether a device was there, and when it went, by its own dates.
        for device in register_at(current, entries, base):
            bought, gone = date_of(device["buy_time"]), date_of(device["scrap_date"])
            scrapped = device["scrapped"] == "是"
            if bought is None:
                figures["start"].undated += 1
            elif bought < start_day and scrapped and gone is None:
                figures["start"].undated += 1
            elif bought < start_day and (not scrapped or gone >= start_day):
                figures["start"].count(device)
            if bought is not None and bought >= start_day and (not dates_decide_end or bought <= end_day):
                figures["added"].count(device)
                kind(device)["added"] += 1
            if scrapped and gone is not None and gone >= start_day and (not dates_decide_end or gone <= end_day):
                figures["scrapped"].count(device)
                kind(device)["scrapped"] += 1
            if not dates_decide_end:
                continue
            # After the period too: whether the device was there at its end, by its dates.
            if bought is None or (bought <= end_day and scrapped and gone is None):
                figures["end"].undated += 1
                kind(device)["held"].undated += 1
            elif bought <= end_day and (not scrapped or gone > end_day):
                ending.append(device)
    for device in ending:
        if device["scrapped"] != "是":
            held_at_end(device)
    repairs, repair_cost, repair_unreadable, users = 0, Decimal(0), 0, {}
    for e in changes:
        if start < e["time"] <= end:
            users.setdefault(e["user"], set()).add(e["seq"])
    for e in entries:
        if not start < e["time"] <= end:
            continue
        before, after = e["before"], e["after"]
        same = before is not None and after is not None and before["num"] == after["num"]
        if e["time"] > base and after is not None and not same:
            figures["added"].count(after)
            kind(after)["added"] += 1
        if e["time"] > base and same and before["scrapped"] != "是" and after["scrapped"] == "是":
            figures["scrapped"].count(after)
            kind(after)["scrapped"] += 1
        if e["op"] == "damage" and same and (before["damaged"], before["cost"]) != (after["damaged"], after["cost"]):
            repairs += 1
            cost = amount(after["cost"])
            if cost is None:
                repair_unreadable += 1
            else:
                repair_cost += cost
                kind(after)["repair_cost"] += cost
    damaged = sum(1 for d in ending if d["scrapped"] != "是" and d["damaged"] == "是")
    return figures, kinds, {"repairs": repairs, "cost": repair_cost, "unreadable": repair_unreadable,
                            "damaged": damaged, "users": {u: len(s) for u, s in users.items()}}


# ----- The page as the browser has it -------------------------------------------------------------

class PageReader(html.parser.HTMLParser):
    """The rows of the headline and of the kinds, the users' changes, and every element's attributes."""

    def __init__(self):
        super().__init__()
        self.rows = {}  # ("figure"|"kind"|"user"|"stocktake", name) -> {cell class: text}
        self.lists = {}  # "not-seen"|"unknown" -> [{cell class: text}], the rows of a list
        self.row = None
        self.cell = None
        self.elements = []  # (tag, attributes)
        self.metas = []

    def handle_starttag(self, tag, attributes):
        a = dict(attributes)
        self.elements.append((tag, a))
        if tag == "meta":
            self.metas.append(a)
        if tag == "tr":
            for key in ("figure", "kind", "user", "stocktake"):
                if "data-" + key in a:
                    self.row = self.rows.setdefault((key, a["data-" + key]), {})
            if "data-listed" in a:
                self.row = {}
                self.lists.setdefault(a["data-listed"], []).append(self.row)
        if tag in ("td", "th") and self.row is not None:
            self.cell = [a.get("class", ""), ""]

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None and self.row is not None:
            for name in self.cell[0].split():
                self.row[name] = self.cell[1]
            self.cell = None
        if tag == "tr":
            self.row = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[1] += data


def shown_amount(value, unreadable, counted):
    if counted == 0 and unreadable > 0:
        return "未知"
    return f"{value:,.2f}"


def check_sum(row, figure, what):
    check(row.get("count") == str(figure.devices), f"{what}: devices {row.get('count')} == {figure.devices}")
    counted = figure.devices - figure.unreadable
    check(row.get("amount") == shown_amount(figure.value, figure.unreadable, counted),
          f"{what}: value {row.get('amount')} == {figure.value}")
    note = row.get("note", "")
    if figure.unreadable:
        check(f"不含 {figure.unreadable} 台价格无法识别的设备" in note, f"{what}: says what its value lacks ({note})")
    if figure.undated:
        check(f"不含 {figure.undated} 台日期无法识别" in note, f"{what}: says which devices it lacks ({note})")
    if not figure.unreadable and not figure.undated:
        check(note == "", f"{what}: no note ({note})")


def check_page(page, figures, kinds, others, what):
    titles = {"start": "期初", "end": "期末", "added": "新增", "scrapped": "报废"}
    for name in titles:
        row = page.rows.get(("figure", name))
        check(row is not None, f"{what}: the headline has its {name} row")
        if row is not None:
            check_sum(row, figures[name], f"{what}: {name}")
    repairs = page.rows.get(("figure", "repairs"), {})
    check(repairs.get("count") == str(others["repairs"]), f"{what}: repairs {repairs.get('count')} == {others['repairs']}")
    check(repairs.get("amount") == f"{others['cost']:,.2f}", f"{what}: repair cost {repairs.get('amount')}")
    if others["unreadable"]:
        check(f"不含 {others['unreadable']} 次费用无法识别的维修" in repairs.get("note", ""), f"{what}: the cost says what it lacks")
    check(page.rows.get(("figure", "damaged"), {}).get("count") == str(others["damaged"]), f"{what}: damaged at the end")
    shown_kinds = {name: row for (key, name), row in page.rows.items() if key == "kind"}
    check(set(shown_kinds) == set(kinds), f"{what}: the kinds {sorted(shown_kinds)} == {sorted(kinds)}")
    for name, k in kinds.items():
        row = shown_kinds.get(name, {})
        held = k["held"]
        check(row.get("devices") == str(held.devices), f"{what}: {name} devices")
        check(row.get("value") == shown_amount(held.value, held.unreadable, held.devices - held.unreadable),
              f"{what}: {name} value {row.get('value')} == {held.value}")
        check(row.get("added") == str(k["added"]), f"{what}: {name} added {row.get('added')} == {k['added']}")
        check(row.get("scrapped") == str(k["scrapped"]), f"{what}: {name} scrapped {row.get('scrapped')} == {k['scrapped']}")
        check(row.get("repair-cost") == f"{k['repair_cost']:,.2f}", f"{what}: {name} repair cost {row.get('repair-cost')}")
    shown_users = {name: row.get("changes") for (key, name), row in page.rows.items() if key == "user"}
    check(shown_users == {u: str(n) for u, n in others["users"].items()}, f"{what}: changes by user {shown_users}")


def expected_stocktake(status, ending, start, end):
    """The stocktake's figures from `stocktake --status` against the register at the period's end
    (ending, in position order): the devices not scrapped are expected, a device seen in the period
    (its scan at or before its end, and the number at its position then; the fixture scans each
    number once) counts. None where the period has no scan."""
    in_period = [line for line in status if line["time"] is not None and start <= moment(line["time"]) <= end]
    if not in_period:
        return None
    seen_at = {line["position"]: line["num"] for line in in_period if line["state"] == "seen"}
    expected = [(at + 1, d) for at, d in enumerate(ending) if d["scrapped"] != "是"]
    return {"expected": len(expected), "seen": len([1 for at, d in expected if seen_at.get(at) == d["num"]]),
            "not_seen": [d["num"] for at, d in expected if seen_at.get(at) != d["num"]],
            "unknown": [line["num"] for line in in_period if line["state"] == "unknown"],
            "scrapped_seen": len([1 for at, d in enumerate(ending, 1) if d["scrapped"] == "是" and seen_at.get(at) == d["num"]])}


def check_stocktake(page, dom, figures_json, stocktake, what):
    shown = {name: row.get("count") for (key, name), row in page.rows.items() if key == "stocktake"}
    if stocktake is None:
        check(shown == {} and "id=\"stocktake\"" not in dom, f"{what}: no scan in the period, no stocktake section")
        check(figures_json["stocktake"] is None, f"{what}: JSON's stocktake is null")
        return
    counts = {name: stocktake[name] if isinstance(stocktake[name], int) else len(stocktake[name])
              for name in ("expected", "seen", "not_seen", "unknown", "scrapped_seen")}
    check(shown == {name: str(n) for name, n in counts.items()}, f"{what}: the stocktake {shown} == {counts}")
    print(f"{what}: the stocktake {counts}")
    listed = [row.get("num") for row in page.lists.get("not-seen", [])]
    check(listed == stocktake["not_seen"], f"{what}: not seen {listed} == {stocktake['not_seen']}")
    unknown = [row.get("num") for row in page.lists.get("unknown", [])]
    check(unknown == stocktake["unknown"], f"{what}: unknown {unknown} == {stocktake['unknown']}")
    whole = figures_json["stocktake"] or {}
    check([whole.get("expected"), whole.get("seen"), whole.get("scrapped_seen")] ==
          [stocktake["expected"], stocktake["seen"], stocktake["scrapped_seen"]], f"{what}: JSON's stocktake counts")
    check([d["num"] for d in whole.get("not_seen", [])] == stocktake["not_seen"], f"{what}: JSON's not seen, whole")
    check([d["num"] for d in whole.get("unknown", [])] == stocktake["unknown"], f"{what}: JSON's unknown numbers")


def check_self_contained(page, dom, what):
    csp = [m for m in page.metas if m.get("http-equiv", "").lower() == "content-security-policy"]
    check(len(csp) == 1 and "default-src 'none'" in csp[0].get("content", ""), f"{what}: its CSP forbids every request")
    for tag, attributes in page.elements:
        check(tag not in ("script", "link", "img", "iframe", "object", "embed", "base", "form"), f"{what}: no <{tag}>")
        for name, value in attributes.items():
            check(name not in ("src", "href", "xlink:href", "srcset", "action", "data", "poster", "background"),
                  f"{what}: <{tag} {name}> refers to something")
            check("url(" not in (value or ""), f"{what}: <{tag} {name}> holds a url()")
    check("url(" not in dom and "@import" not in dom, f"{what}: its style fetches nothing")


def chromium(folder, *arguments):
    profile = tempfile.mkdtemp(dir=folder)
    command = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    return subprocess.run(command + list(arguments), capture_output=True, timeout=120, cwd=folder,
                          env={"PATH": "/usr/bin:/bin", "HOME": folder, "TZ": ZONE, "LANG": "C.UTF-8"})


def check_in_browser(register, arguments, what, made_at=MADE_AT):
    folder = register.folder
    page_path = os.path.join(folder, "report.html")
    done = register.run(made_at, ["report", *arguments, "--output", page_path])
    check(done.returncode == 0, f"{what}: report exits 0 ({done.stderr.decode(errors='replace')})")
    as_json = register.run(made_at, ["report", *arguments, "--format", "json"])
    check(as_json.returncode == 0, f"{what}: report --format json exits 0")
    figures_json = json.loads(as_json.stdout)
    start, end = moment(figures_json["period"]["from"]), moment(figures_json["period"]["to"])
    current = json.loads(register.run(None, ["export", "--format", "json"]).stdout)
    history = json.loads(register.run(None, ["history", "--format", "json"]).stdout)
    figures, kinds, others = expected_figures(current, history, start, end)
    since = figures_json["period"]["from"]
    status = json.loads(register.run(None, ["stocktake", "--status", "--since", since, "--format", "json"]).stdout)
    entries = [dict(e, time=moment(e["time"])) for e in history if e["op"] not in ("damaged", "scan")
               and e["position"] is not None]
    ending = current if end >= moment(figures_json["made"]["at"]) else register_at(current, entries, end)
    stocktake = expected_stocktake(status, ending, start, end)

    dumped = chromium(folder, "--dump-dom", "file://" + page_path)
    check(dumped.returncode == 0, f"{what}: chromium loads the page ({dumped.stderr.decode(errors='replace')[-300:]})")
    dom = dumped.stdout.decode("utf-8")
    page = PageReader()
    page.feed(dom)
    check_page(page, figures, kinds, others, what)
    check_self_contained(page, dom, what)
    check_stocktake(page, dom, figures_json, stocktake, what)
    headline = figures_json["headline"]
    for name in ("start", "end", "added", "scrapped"):
        check(headline[name]["devices"] == figures[name].devices, f"{what}: JSON's {name} devices")
        known = headline[name]["value_summed"] > 0 or headline[name]["value_unreadable"] == 0
        value = None if not known else Decimal(str(headline[name]["value"]))
        check(value == (figures[name].value if figures[name].devices > figures[name].unreadable or
                        figures[name].unreadable == 0 else None), f"{what}: JSON's {name} value")

    pdf = os.path.join(folder, "report.pdf")
    shot = os.path.join(folder, "report.png")
    printed = chromium(folder, "--no-pdf-header-footer", f"--print-to-pdf={pdf}", "file://" + page_path)
    check(printed.returncode == 0 and os.path.exists(pdf), f"{what}: chromium prints the page to PDF")
    shown = chromium(folder, f"--screenshot={shot}", "--window-size=1000,1400", "file://" + page_path)
    check(shown.returncode == 0 and os.path.getsize(shot) > 10000, f"{what}: chromium shoots the page")
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True).stdout.decode("utf-8")
    flat = re.sub(r"\s+", "", text)
    for title in SECTIONS + (["设备清点"] if stocktake else []):
        check(title in flat, f"{what}: the PDF holds {title}")
    check(f"{figures['end'].value:,.2f}" in flat, f"{what}: the PDF holds the value at the end")
    info = subprocess.run(["pdfinfo", pdf], capture_output=True).stdout.decode()
    pages = int(re.search(r"Pages:\s+(\d+)", info).group(1))
    check(3 <= pages <= 20, f"{what}: {pages} A4 pages, a section to a page and no more")
    size = re.search(r"Page size:.*", info).group(0)
    check("(A4)" in size, f"{what}: printed on A4 ({size})")
    return figures, figures_json


def damage_transaction(path, number):
    """Flips a byte in the middle of the journal's transaction number (1 the first; each is an
    entry T and an entry D: kind 1, length 8, body, checksum 8)."""
    with open(path, "rb") as f:
        journal = bytearray(f.read())
    at = len(b"labequip-journal 1\n")
    for _ in range(2 * (number - 1)):
        at += 1 + 8 + int.from_bytes(journal[at + 1:at + 9], "little") + 8
    journal[at + 9 + int.from_bytes(journal[at + 1:at + 9], "little") // 2] ^= 0x5A
    with open(path, "wb") as f:
        f.write(journal)


def check_file_register(base):
    folder = tempfile.mkdtemp(dir=base)
    register = Register(folder, ["--file", os.path.join(folder, "register")])
    make_year(register)
    figures, whole = check_in_browser(register, ["--year", "2026"], "the year")
    check(whole["basis"]["rests_on"] == "history_starts_later", "the year: its start rests on the dates")
    check(figures["start"].undated == 2 and figures["start"].unreadable == 1, "the fixture has undated and unpriced devices")
    check(len(whole["unreadable"]) >= 5, f"every unreadable value is listed: {whole['unreadable']}")
    page = open(os.path.join(folder, "report.html"), encoding="utf-8").read()
    check("日志始于 2026-03-15;此前的数字依据设备的购买时间和报废日期" in page, "the page says what its start rests on")
    _, within = check_in_browser(register, ["--from", "2026-05-01", "--to", "2026-10-31"], "May to October")
    check(within["basis"]["rests_on"] == "history", "May to October: all of it from the history")
    _, first_day = check_in_browser(register, ["--from", "2026-12-10", "--to", "2026-12-10"], "the stocktake's first day")
    check(first_day["stocktake"] and "A3" not in [d["num"] for d in first_day["stocktake"]["not_seen"]],
          "the stocktake's first day: against the register at its end")
    # A copy of the register whose journal has the August change damaged in place: before the
    # next change the dates tell.
    damaged = os.path.join(base, "damaged")
    shutil.copytree(folder, damaged)
    damage_transaction(os.path.join(damaged, "register.journal"), 6)
    _, after_damage = check_in_browser(Register(damaged, ["--file", os.path.join(damaged, "register")]),
                                       ["--year", "2026"], "the year with a damaged entry")
    check(after_damage["basis"]["rests_on"] == "damaged_entry", "after a damaged entry: before it the dates tell")
    check(after_damage["basis"]["history_from"].startswith("2026-09-09"), "from the change after it on, the history")
    # Another program changes a price in the data file; the next start records that it did, at
    # the time the file changed, which no faked clock sets: now, after the year. The year's
    # report made now then rests on the devices' dates, end and all.
    with open(os.path.join(folder, "register"), "r+b") as f:
        f.seek(9 * 105 + 40)
        f.write(b"26000\0")
    done = register.run(None, [], "0\n")
    check(done.returncode == 0, "the dialogue starts after the outside change")
    outside_figures, outside = check_in_browser(register, ["--year", "2026"], "the year after an outside change", None)
    check(outside["basis"]["rests_on"] == "outside_change", "after an outside change: before it the dates tell")
    check(outside_figures["end"].undated > 0, "after an outside change: the end too by the dates")
    page = open(os.path.join(folder, "report.html"), encoding="utf-8").read()
    check("被其他程序修改过" in page and "此前的数字依据设备的购买时间和报废日期" in page,
          "the page says the outside change stops the history")
    print("the data file's reports checked")


# ----- The same year on a database -------------------------------------------------------------

def check_database_register(base, script, server):
    """The year made on a database on a server whose clock libfaketime sets before each change."""
    clock = server + ".faketime"
    with open(clock, "w") as f:
        f.write("+0\n")
    os.chmod(clock, 0o644)
    environment = dict(os.environ, LD_PRELOAD=LIBFAKETIME, FAKETIME_TIMESTAMP_FILE=clock, FAKETIME_NO_CACHE="1",
                       TZ=ZONE)
    started = subprocess.run([script, "start", server], capture_output=True, env=environment)
    if started.returncode == 77:
        print("database part skipped:", started.stdout.decode().strip())
        return
    try:
        if started.returncode != 0:
            check(False, f"the server starts: {started.stdout.decode()} {started.stderr.decode()}")
            return
        bindir = open(os.path.join(server, "bindir")).read().strip()
        made = subprocess.run([os.path.join(bindir, "psql"), "-h", server, "-U", "postgres", "-d", "postgres", "-c",
                               "CREATE DATABASE report_year"], capture_output=True)
        check(made.returncode == 0, f"the database is made: {made.stderr.decode()}")
        folder = tempfile.mkdtemp(dir=base)
        register = Register(folder, ["--database", f"host={server} dbname=report_year user=postgres"])
        done = register.run(None, ["init"])
        check(done.returncode == 0, f"init: {done.stderr.decode(errors='replace')}")

        def at_server_time(when):
            with open(clock, "w") as f:
                f.write("@" + when + "\n")

        make_year(register, at_server_time)
        # A member's own SQL changes a price: the database's history keeps it with its records,
        # and the register at the period's end is rebuilt by the store through it.
        at_server_time("2026-12-25 10:00:00")
        changed = subprocess.run([os.path.join(bindir, "psql"), "-h", server, "-U", "postgres", "-d", "report_year",
                                  "-c", "UPDATE labequip.devices SET price = '999' WHERE num = 'P2'"],
                                 capture_output=True)
        check(changed.returncode == 0, f"a member's SQL changes a device: {changed.stderr.decode()}")
        _, whole = check_in_browser(register, ["--year", "2026"], "the year on a database")
        check(whole["basis"]["rests_on"] == "history_starts_later", "the year on a database: its start by the dates")
        check(whole["headline"]["outside_changes"] == 1, "the year on a database: the member's own change counted")
        page = open(os.path.join(folder, "report.html"), encoding="utf-8").read()
        check("历史始于 2026-03-15;此前的数字依据设备的购买时间和报废日期" in page,
              "the database's page says what its start rests on")
        _, within = check_in_browser(register, ["--from", "2026-05-01", "--to", "2026-10-31"], "May to October on a database")
        check(within["basis"]["rests_on"] == "history", "May to October on a database: all of it from the history")
        _, first_day = check_in_browser(register, ["--from", "2026-12-10", "--to", "2026-12-10"],
                                        "the stocktake's first day on a database")
        check(first_day["stocktake"] and "A3" not in [d["num"] for d in first_day["stocktake"]["not_seen"]],
              "the stocktake's first day on a database: against the register at its end")
        print("the database's reports checked")
    finally:
        subprocess.run([script, "stop", server], capture_output=True)
        os.remove(clock)


def main():
    for tool, package in (("chromium", "chromium"), ("pdftotext", "poppler-utils"), ("pdfinfo", "poppler-utils")):
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed (apt-get install {package})")
    if not os.path.exists(LIBFAKETIME):
        skip("libfaketime.so.1 is not installed (apt-get install faketime)")
    if subprocess.run(["fc-list", ":lang=zh"], capture_output=True).stdout.strip() == b"":
        skip("no Chinese font is installed (apt-get install fonts-noto-cjk)")
    with tempfile.TemporaryDirectory() as base:
        check_file_register(base)
        if len(sys.argv) > 3:
            check_database_register(base, os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
    if failures:
        print(f"{len(failures)} checks failed")
        sys.exit(1)
    print("all checks passed")


main()
