// The history written for people and programs: a table (GBK, for the console), CSV as the export
// writes it, or JSON, one object per record touched.
//
// The table and CSV have one line per changed field: 时间 用户 操作 位置 设备编号 字段 原值 新值.
// An added device shows each field it was given, a removed position each field it had; 设备编号 is
// the number after the change (before it, for a removed position); another program's change on a
// database shows its records so too. An outside change of a data file, whose journal knows only
// the file's sizes, is one line with them. A damaged entry of the journal is one line that only
// says 已损坏 in 操作; in JSON its op is "damaged" and every other member null. A stocktake's
// scan (操作 清点) is one line per device it marked, with its position and number and no field, or
// one with no position and 新值 未登记的编号 for a number the register did not hold; in JSON its op
// is "scan", its seq null (it is no change), "number" the number scanned, before and after null.
#pragma once

#include "exchange/export.h"
#include "records/past.h"

#include <string>
#include <vector>

enum class history_format { table, csv, json };

// The columns of the table and of CSV.
constexpr int history_columns = 8;

// A history being written, entry by entry, so that the caller may send it off in pieces.
struct history_writer {
    history_format format = history_format::table;
    std::size_t entries = 0;
    // The display columns each column of the table takes (the last is not padded), set by the
    // history's users and sizes so that every line lines up without the whole table held first.
    int widths[history_columns] = {};
    // Fields that are not valid GBK, written with U+FFFD in CSV and JSON, as the export notes them.
    std::vector<export_fault> faults;
};

// A writer for a history of the happened changes.
history_writer start_history(history_format format, const std::vector<past_change>& happened);

// Appends what comes before the entries: the table's heading line; CSV's byte order mark and
// header row; JSON's array start.
void history_begin(history_writer& w, std::string& out);

// Appends an entry: its lines, or its JSON object.
void history_entry_text(history_writer& w, const history_entry& entry, std::string& out);

// Appends what comes after the entries.
void history_end(history_writer& w, std::string& out);
