// The sentences that name export and import faults.
#include "exchange/messages.h"

#include "exchange/columns.h"
#include "text/gbk_characters.h"
#include "text/utf8.h"

namespace {

// Turns a byte into a backslash, x and two upper-case hex digits, the high half first, so 0x1B
// becomes \x1B. The parameter is unsigned so that byte >> 4 stays within 0 to 15; a negative char
// would index before hex.
void append_byte_escape(std::string& out, unsigned char byte)
{
    static const char hex[] = "0123456789ABCDEF";
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 0xF];
}

// Appends one ASCII character, escaped when it is a control character or a backslash.
void append_ascii(std::string& out, char c)
{
    switch (c) {
    case '\t':
        out += "\\t";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\n':
        out += "\\n";
        return;
    // Doubled, so that a backslash really in the file can't be taken for the start of an escape.
    case '\\':
        out += "\\\\";
        return;
    }
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
        append_byte_escape(out, byte);
    else
        out += c;
}

// Appends one character of text in encoding as UTF-8, or escaped when it is a control
// character or no character at all.
void append_character(std::string& out, std::string_view character, text_encoding encoding)
{
    // Reads the first byte unchecked, so character must not be empty; quoted_value's loop sees to
    // that.
    unsigned char lead = static_cast<unsigned char>(character[0]);
    if (lead < 0x80) {
        append_ascii(out, character[0]);
        return;
    }
    if (encoding == text_encoding::utf8) {
        // Above ASCII, the only control characters are C1's.
        if (utf8_sequence_length(character) == character.size() && !is_c0_c1_or_delete(code_point_of(character))) {
            out += character;
            return;
        }
    } else if (gbk_character_length(character) == character.size()) {
        append_as_utf8(out, character);
        return;
    }
    // Reached by malformed bytes and by C1 controls encoded in UTF-8. Each byte is escaped by
    // itself: U+0085 comes out as \xC2\x85.
    for (char byte : character)
        append_byte_escape(out, static_cast<unsigned char>(byte));
}

// The bytes of the character at the start of text that is shown, or escaped, as one.
std::size_t shown_length(std::string_view text, text_encoding encoding)
{
    if (encoding == text_encoding::utf8)
        return character_length(text, encoding);
    // A length of 0 means no GBK character starts here. One byte is consumed then, for
    // append_character to escape; with 0, quoted_value's loop would never advance.
    std::size_t length = gbk_character_length(text);
    return length == 0 ? 1 : length;
}

std::string number(std::size_t n)
{
    return std::to_string(n);
}

std::string import_reason(const import_fault& fault, file_encoding read_as)
{
    // A UTF-16 file's values were kept as UTF-8, so held_as picks how to decode them, while the
    // undecodable sentence names the file's own encoding.
    std::string value = quoted_value(fault.value, held_as(read_as));
    switch (fault.kind) {
    case import_fault_kind::no_header:
        return "文件中没有标题行";
    case import_fault_kind::unknown_column:
        return "未知的列" + value;
    case import_fault_kind::repeated_column:
        return "列" + value + "重复出现";
    case import_fault_kind::missing_number_column:
        // The headings an import takes for the number's column, as the record's fields name them.
        return "缺少设备编号列(" + std::string(column_title(field::num)) + " 或 " +
               std::string(field_name(field::num)) + ")";
    case import_fault_kind::unterminated_quote:
        return "引号没有结束";
    case import_fault_kind::wrong_field_count:
        // The header's count depends on the row: with 3 columns and 2 empty cells after them, a
        // row of 2 is told 3 and a row of 6 is told 5.
        return "该行有 " + number(fault.fields_in_row) + " 个字段,标题行有 " + number(fault.fields_in_header) + " 个";
    case import_fault_kind::undecodable:
        return std::string("值") + value + "含有不是 " + file_encoding_name(read_as) + " 字符的字节";
    case import_fault_kind::not_in_gbk:
        return "值" + value + "含有 GBK 没有的字符";
    case import_fault_kind::space_or_control:
        return "值" + value + "含有空白或控制字符";
    case import_fault_kind::too_long:
        // The limit counts GBK bytes, not those of the quoted value: a common Chinese character
        // takes 2 in GBK but 3 in UTF-8.
        return "值" + value + "太长,该字段最多 " + number(field_limit(fault.f)) + " 字节(GBK)";
    case import_fault_kind::empty_number:
        return "设备编号为空";
    case import_fault_kind::number_in_register:
        return "设备编号" + value + "已有设备使用";
    case import_fault_kind::number_repeated:
        return "设备编号" + value + "与第 " + number(fault.first_line) + " 行重复";
    case import_fault_kind::value_in_empty_column:
        return "标题为空的列中有值" + value + "(这样的列必须全空)";
    }
    return {};
}

}  // namespace

std::string quoted_value(std::string_view text, text_encoding encoding, std::size_t most_characters)
{
    std::string out = "“";
    for (std::size_t shown = 0; !text.empty(); ++shown) {
        // Tested only while text remains, so a value of exactly most_characters gets no ellipsis:
        // with a limit of 3, abc is shown whole and abcd as abc…. An escaped byte counts as one
        // character.
        if (shown == most_characters) {
            out += "…";
            break;
        }
        std::size_t length = shown_length(text, encoding);
        append_character(out, text.substr(0, length), encoding);
        text.remove_prefix(length);
    }
    out += "”";
    return out;
}

std::string describe_export_fault(const export_fault& fault)
{
    return "设备" + quoted_value(fault.number, text_encoding::gbk) + "的" + std::string(column_title(fault.f)) +
           "不是有效的 GBK 文本,已用 U+FFFD 代替无法转换的字节";
}

std::string describe_import_fault(const import_fault& fault, file_encoding read_as)
{
    // The field's title is added only for faults in one field's value; those of the header or of a
    // whole row have position alone.
    std::string where = "第 " + number(fault.line) + " 行第 " + number(fault.column) + " 列";
    if (fault.has_field)
        where += "(" + std::string(column_title(fault.f)) + ")";
    return where + ":" + import_reason(fault, read_as);
}

const char* file_encoding_name(file_encoding encoding)
{
    switch (encoding) {
    case file_encoding::utf8:
        return "UTF-8";
    case file_encoding::gbk:
        return "GBK";
    case file_encoding::utf16le:
        return "UTF-16LE";
    case file_encoding::utf16be:
        return "UTF-16BE";
    }
    return "";
}

std::string import_encoding_hint(const import_result& result)
{
    // GBK bytes can happen to form valid UTF-8 and then decode to characters GBK lacks. The hint
    // is for that case only, so a byte order mark or a forced encoding rules it out.
    if (result.read_as != file_encoding::utf8 || !result.guessed)
        return "";
    // Only the faults kept in full are searched, not those merely counted.
    for (const import_fault& fault : result.faults)
        if (fault.kind == import_fault_kind::not_in_gbk)
            return "文件是按 UTF-8 读取的;如果它其实是 GBK 编码,请加上 --encoding gbk";
    return "";
}

// This status comes before any row is read and carries no fault, so it has a sentence of its own.
std::string describe_doubtful_encoding()
{
    return "无法判断文件是 UTF-8 还是 GBK 编码(按两种读法都是有效文本),"
           "请用 --encoding utf-8 或 --encoding gbk 指明,未写入任何数据";
}
