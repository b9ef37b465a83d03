"""What the Python readers' tests of the exchange share: the fields as the register holds them, the
guard export puts before a value a spreadsheet would run, and the tally of failed checks."""
import re

# Each field's name, its column title and its slot in the record (terminator included).
FIELDS = [("num", "设备编号", 10), ("kind", "设备种类", 15), ("name", "设备名称", 15),
          ("price", "设备价格", 10), ("buy_time", "设备购入日期", 10), ("scrapped", "是否报废", 10),
          ("scrap_date", "报废日期", 15), ("damaged", "是否损坏", 5), ("cost", "破损耗费", 10),
          ("handleway", "处理方式", 5)]
NAMES = [name for name, _, _ in FIELDS]
TITLES = [title for _, title, _ in FIELDS]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def guarded(value):
    """The value as the export writes it to CSV, with the guard's apostrophe."""
    if value and value[0] in "=+-@\t\r'" and value != "-" and not re.fullmatch(r"-?(\d+\.?\d*|\.\d+)", value):
        return "'" + value
    return value
