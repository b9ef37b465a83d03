// The listing's rows on the GBK console, for every length a field's text can have.
#include "records/node.h"
#include "support/dialogue.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

using namespace text;

namespace {

// A field's place in the record, its slot size, and its column's width in the table.
struct column {
    std::size_t offset;
    std::size_t capacity;
    int width;
};

const column columns[] = {
    {offsetof(node, num), sizeof node::num, 4},
    {offsetof(node, kind), sizeof node::kind, 6},
    {offsetof(node, name), sizeof node::name, 8},
    {offsetof(node, price), sizeof node::price, 4},
    {offsetof(node, buy_time), sizeof node::buy_time, 10},
    {offsetof(node, scrapped), sizeof node::scrapped, 4},
    {offsetof(node, scrap_date), sizeof node::scrap_date, 10},
    {offsetof(node, damaged), sizeof node::damaged, 4},
    {offsetof(node, cost), sizeof node::cost, 4},
    {offsetof(node, handleway), sizeof node::handleway, 4},
};

// A record whose every field holds "-", except the field of column c, which holds length bytes
// of text; when they leave room, a terminator follows, and then bytes that are not text.
std::string record_with(const column& c, std::size_t length)
{
    std::string record(record_size, '\0');
    for (const column& other : columns)
        record[other.offset] = '-';
    std::string value;
    for (std::size_t i = 0; i < c.capacity; ++i)
        value += i < length ? static_cast<char>('A' + i) : i == length ? '\0' : "\x01\x80\xff"[i % 3];
    record.replace(c.offset, c.capacity, value);
    return record;
}

// The row as "│%4s│%6s│..." formats the record's texts: each right-aligned in its column, a
// text wider than its column in full.
std::string formatted_row(const std::string& record)
{
    std::string row = G("│");
    for (const column& c : columns) {
        std::string text = record.substr(c.offset, c.capacity);
        text = text.substr(0, text.find('\0'));
        if (static_cast<int>(text.size()) < c.width)
            row += std::string(static_cast<std::size_t>(c.width) - text.size(), ' ');
        row += text + G("│");
    }
    return row;
}

TEST(Table, EveryFieldAtEveryLengthShowsExactlyItsText)
{
    std::string stored;
    std::string rows;
    for (const column& c : columns)
        for (std::size_t length = 0; length <= c.capacity; ++length) {
            std::string record = record_with(c, length);
            stored += record;
            rows += formatted_row(record) + G(separator);
        }
    session_result result = run_session("1\n0\n", stored);
    EXPECT_EQ(result.output, G(menu + header) + rows + G(closing_bottom + menu + bye));
    EXPECT_EQ(result.data, stored);
}

// To a file or a pipe the table is today's, byte for byte, whatever a value holds: a control
// character goes out as stored, and a value wider than its column pushes the rest of its row.
TEST(Table, ToAFileValuesGoOutAsStoredAndWiderOnesPushTheirRows)
{
    std::string record(record_size, '\0');
    for (const column& c : columns)
        record[c.offset] = '-';
    record.replace(columns[1].offset, 2, "\x1b[");  // an escape sequence's start in the kind
    record.replace(columns[2].offset, 12, G("六个汉字呀呀"));
    session_result result = run_session("1\n0\n", record);
    EXPECT_EQ(result.output, G(menu + header) + formatted_row(record) + G(separator) + G(closing_bottom + menu + bye));
    EXPECT_NE(result.output.find(G("│    \x1b[│六个汉字呀呀│")), std::string::npos);
}

}  // namespace
