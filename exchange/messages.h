// What the command line tells the user about an export or import fault: one Chinese sentence
// each, as UTF-8, without the program's "labequip: " prefix, which the caller adds. Values are
// quoted with their control characters (and bytes that are no character) escaped.
#pragma once

#include "exchange/export.h"
#include "exchange/import.h"

#include <string>

// "设备“101”的设备名称不是有效的 GBK 文本，已用 U+FFFD 代替无法转换的字节" and the like.
std::string describe_export_fault(const export_fault& fault);

// "第 3 行第 5 列（设备名称）：值“…”太长，该字段最多 14 字节" and the like. encoding is the
// file's, in which the fault's value is held.
std::string describe_import_fault(const import_fault& fault, text_encoding encoding);

// text (in encoding) as UTF-8 between “ and ”: a tab, CR and LF as \t, \r, \n, a backslash as
// \\, any other control character and any byte that is no character as \xNN; cut after
// most_characters (40 unless given) with "…".
constexpr std::size_t quoted_characters_shown = 40;
std::string quoted_value(std::string_view text, text_encoding encoding,
                         std::size_t most_characters = quoted_characters_shown);
