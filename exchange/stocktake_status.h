// A stocktake's state written for people and programs, as the history is written: a table (GBK,
// for the console), CSV as the export writes it, or JSON, one object per line.
//
// One line per device, in register order: 状态 (已清点 or 未清点), 位置, 设备编号, 设备名称, 设备种类,
// 是否报废, and for a device seen when and by whom it was last seen (清点时间 and 清点用户); then one
// line per number scanned that the register does not hold (状态 未登记), with its first scan. In JSON
// each object has "state" ("seen", "not_seen", "unknown"), "position", "time" and "user" (null where
// there is none) and the device's members as the export writes them ("num" alone for an unknown
// number).
#pragma once

#include "exchange/export.h"
#include "exchange/history.h"
#include "records/node.h"

#include <cstdint>
#include <string>
#include <vector>

// What a line of the status says.
enum class stocktake_state { seen, not_seen, unknown };

struct stocktake_line {
    stocktake_state state = stocktake_state::not_seen;
    std::uint64_t position = 0;  // none for an unknown number
    node record{};               // an unknown number's holds the number alone
    std::int64_t time = 0;       // when seen (microseconds since 1970, UTC), and by whom (UTF-8)
    std::string user;
};

// A status being written, line by line.
struct stocktake_status_writer {
    history_format format = history_format::table;
    std::size_t lines = 0;
    int position_width = 0;
    std::vector<export_fault> faults;  // fields that are not valid GBK, written with U+FFFD
};

// A writer for a status of a register of device_count devices.
stocktake_status_writer start_stocktake_status(history_format format, std::uint64_t device_count);

// Appends what comes before the lines: the table's heading line; CSV's byte order mark and header
// row; JSON's array start.
void stocktake_status_begin(stocktake_status_writer& w, std::string& out);

// Appends a line: a row of the table or of CSV, or a JSON object.
void stocktake_status_line(stocktake_status_writer& w, const stocktake_line& line, std::string& out);

// Appends what comes after the lines.
void stocktake_status_end(stocktake_status_writer& w, std::string& out);
