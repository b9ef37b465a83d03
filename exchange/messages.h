// What the command line tells the user about an export or import fault: one Chinese sentence
// each, as UTF-8, without the program's "labequip: " prefix, which the caller adds. Values are
// quoted with their control characters (and bytes that are no character) escaped.
#pragma once

#include "exchange/export.h"
#include "exchange/import.h"

#include <string>

// "设备“101”的设备名称不是有效的 GBK 文本，已用 U+FFFD 代替无法转换的字节" and the like.
std::string describe_export_fault(const export_fault& fault);

// "第 3 行第 5 列（设备名称）：值“…”太长，该字段最多 14 字节" and the like. read_as is the
// file's encoding, as the import's result gives it.
std::string describe_import_fault(const import_fault& fault, file_encoding read_as);

// The name of a file's encoding as messages give it: "UTF-8", "GBK", "UTF-16LE", "UTF-16BE".
const char* file_encoding_name(file_encoding encoding);

// What an import that read the file in read_as says of it, after its other faults: for a file
// read as UTF-8 by its text alone that holds characters GBK lacks, that it may be GBK and how to
// say so. Empty when there is nothing to say.
std::string import_encoding_hint(const import_result& result);

// Why an import whose file reads as UTF-8 and as GBK alike stopped, and what to give.
std::string describe_doubtful_encoding();

// text (in encoding) as UTF-8 between “ and ”: a tab, CR and LF as \t, \r, \n, a backslash as
// \\, any other control character and any byte that is no character as \xNN; cut after
// most_characters (40 unless given) with "…".
constexpr std::size_t quoted_characters_shown = 40;
std::string quoted_value(std::string_view text, text_encoding encoding,
                         std::size_t most_characters = quoted_characters_shown);
