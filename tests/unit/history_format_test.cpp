// The history as the table, CSV and JSON write it: one line per changed field (each field given,
// for a device added; each it held, for a position removed), an outside change on one line, and
// one JSON object per record touched.
#include "exchange/history.h"
#include "support/moments.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds a short made-up history and compares the text written for it as table, CSV and JSON.
// Helper functions fill in the images and changes, and a fixture pairs each change with the record
// it touched, at the same index of two vectors. Its written() then runs one writer from start
// through begin, an entry per change, and end, returning the gathered text. The table and JSON are
// compared whole, so a shift in spacing, order or commas fails them, while the CSV is checked by
// its opening bytes and chosen rows.
record_image image(const std::string& block_bytes)
{
    record_image i;
    i.present = true;
    // The length is kept in one byte, so the block may have at most 255 bytes; a record's block
    // takes 105.
    i.length = static_cast<std::uint8_t>(block_bytes.size());
    std::memcpy(i.bytes, block_bytes.data(), block_bytes.size());
    return i;
}

past_change transaction(std::uint64_t seq, std::int64_t time, change_op op, const std::string& user,
                        std::uint64_t size_before, std::uint64_t size_after)
{
    past_change t;
    t.seq = seq;
    t.time = time;
    t.op = op;
    t.user = user;
    t.size_before = size_before;
    t.size_after = size_after;
    return t;
}

// A small journal's worth of history: a device added, its name and number changed, then removed
// by a replace, and an outside change. In UTC, so that the times read the same anywhere.
struct sample_history {
    // Declared first and initialised before the constructor body runs, so the zone object exists
    // before any time is written.
    local_zone zone{"UTC0"};
    sample_history()
    {
        // Times count microseconds: 61500000 is 61.5 seconds, which the table and CSV show as
        // 00:01:01 and JSON as 00:01:01.500000. The numbers skip 3, and JSON must give 4 as it
        // stands rather than count entries.
        happened = {
            transaction(1, march_first, change_op::add, "alice", 0, 105),
            transaction(2, march_first + 61500000, change_op::modify, "李雷", 105, 105),
            transaction(4, march_first + 3600000000LL, change_op::replace, "alice", 105, 0),
            transaction(5, march_first + 7200000000LL, change_op::outside, "bob", 0, 210),
        };
        past_record added, changed, removed;
        // The three records share position 1, so the changes read as the life of one device.
        added.position = changed.position = removed.position = 1;
        added.after = image(block({"101", "示波器", "a,b", "3000", "", "", "", "-", "-", "-"}));
        // Each image before is the image after the previous change, so the modification differs in
        // number and name alone and yields two table lines. The removed record therefore already
        // bears number 102.
        changed.before = added.after;
        changed.after = image(block({"102", "示波器", "=1+1", "3000", "", "", "", "-", "-", "-"}));
        removed.before = changed.after;
        // One record per change, in the order of happened. The outside change touches no record,
        // so its entry is left default, which JSON writes as a null position and null images.
        records = {added, changed, removed, past_record{}};
    }
    std::string written(history_format format)
    {
        // The writer is given every change before the first entry is written, and the same writer
        // must serve through history_end.
        history_writer w = start_history(format, happened);
        std::string out;
        history_begin(w, out);
        for (std::size_t i = 0; i < happened.size(); ++i)
            history_entry_text(w, {&happened[i], records[i]}, out);
        // Entries point into happened, which must not grow during the loop; records must be at
        // least as long as happened, as the index is not checked.
        history_end(w, out);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(w.faults.empty());
        return out;
    }
    std::vector<past_change> happened;
    std::vector<past_record> records;
};

// Fields that are empty on both sides get no line, but "-" counts as a value: the added device has
// ten fields, three of them empty, and so seven lines. The outside change leaves position and
// number blank and gives the file's size as its field, from 0 to 210 bytes.
TEST(HistoryFormat, TheTableHasALinePerChangedFieldInColumnsThatLineUp)
{
    sample_history h;
    EXPECT_EQ(
        h.written(history_format::table),
        G("时间                       用户   操作      位置  设备编号   字段          原值            新值\n"
          "2026-03-01 00:00:00+00:00  alice  添加      1     101        设备编号                      101\n"
          "2026-03-01 00:00:00+00:00  alice  添加      1     101        设备种类                      示波器\n"
          "2026-03-01 00:00:00+00:00  alice  添加      1     101        设备名称                      a,b\n"
          "2026-03-01 00:00:00+00:00  alice  添加      1     101        设备价格                      3000\n"
          "2026-03-01 00:00:00+00:00  alice  添加      1     101        是否损坏                      -\n"
          "2026-03-01 00:00:00+00:00  alice  添加      1     101        破损耗费                      -\n"
          "2026-03-01 00:00:00+00:00  alice  添加      1     101        处理方式                      -\n"
          "2026-03-01 00:01:01+00:00  李雷   修改      1     102        设备编号      101             102\n"
          "2026-03-01 00:01:01+00:00  李雷   修改      1     102        设备名称      a,b             =1+1\n"
          "2026-03-01 01:00:00+00:00  alice  替换      1     102        设备编号      102\n"
          "2026-03-01 01:00:00+00:00  alice  替换      1     102        设备种类      示波器\n"
          "2026-03-01 01:00:00+00:00  alice  替换      1     102        设备名称      =1+1\n"
          "2026-03-01 01:00:00+00:00  alice  替换      1     102        设备价格      3000\n"
          "2026-03-01 01:00:00+00:00  alice  替换      1     102        是否损坏      -\n"
          "2026-03-01 01:00:00+00:00  alice  替换      1     102        破损耗费      -\n"
          "2026-03-01 01:00:00+00:00  alice  替换      1     102        处理方式      -\n"
          "2026-03-01 02:00:00+00:00  bob    外部修改                   文件大小      0 字节          210 字节\n"));
}

TEST(HistoryFormat, CsvHasTheSameColumnsWrittenAsTheExportWritesThem)
{
    sample_history h;
    std::string csv = h.written(history_format::csv);
    // The text must open with the three bytes of the UTF-8 byte order mark.
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    // Searching for the heading and first row as one string also proves that nothing stands
    // between them and that lines end in CR LF.
    EXPECT_NE(csv.find("时间,用户,操作,位置,设备编号,字段,原值,新值\r\n"
                       "2026-03-01 00:00:00+00:00,alice,添加,1,101,设备编号,,101\r\n"),
              std::string::npos);
    EXPECT_NE(csv.find("2026-03-01 00:00:00+00:00,alice,添加,1,101,设备名称,,\"a,b\"\r\n"), std::string::npos);
    // Two escapes in one row: the comma puts a,b in quotes, and the leading equals sign gets an
    // apostrophe so that a spreadsheet takes it as text, not as a formula.
    EXPECT_NE(csv.find("2026-03-01 00:01:01+00:00,李雷,修改,1,102,设备名称,\"a,b\",'=1+1\r\n"), std::string::npos);
    EXPECT_NE(csv.find("2026-03-01 02:00:00+00:00,bob,外部修改,,,文件大小,0 字节,210 字节\r\n"), std::string::npos);
}

TEST(HistoryFormat, JsonHasAnObjectPerRecordTouchedWithTheExportsKeys)
{
    sample_history h;
    std::string json = h.written(history_format::json);
    // Unlike the table, an image lists all ten fields, the empty ones too. This one serves twice,
    // as what the addition left and what the modification found.
    const std::string before_change =
        "{\"num\":\"101\",\"kind\":\"示波器\",\"name\":\"a,b\",\"price\":\"3000\",\"buy_time\":\"\",\"scrapped\":\"\","
        "\"scrap_date\":\"\",\"damaged\":\"-\",\"cost\":\"-\",\"handleway\":\"-\"}";
    // The name is written as =1+1 here, without the apostrophe the CSV puts before it.
    const std::string after_change =
        "{\"num\":\"102\",\"kind\":\"示波器\",\"name\":\"=1+1\",\"price\":\"3000\",\"buy_time\":\"\",\"scrapped\":\"\","
        "\"scrap_date\":\"\",\"damaged\":\"-\",\"cost\":\"-\",\"handleway\":\"-\"}";
    EXPECT_EQ(json,
              "[\n"
              "{\"seq\":1,\"time\":\"2026-03-01T00:00:00.000000+00:00\",\"user\":\"alice\",\"op\":\"add\","
              "\"position\":1,\"before\":null,\"after\":" +
                  before_change +
                  "},\n"
                  "{\"seq\":2,\"time\":\"2026-03-01T00:01:01.500000+00:00\",\"user\":\"李雷\",\"op\":\"modify\","
                  "\"position\":1,\"before\":" +
                  before_change + ",\"after\":" + after_change +
                  "},\n"
                  "{\"seq\":4,\"time\":\"2026-03-01T01:00:00.000000+00:00\",\"user\":\"alice\",\"op\":\"replace\","
                  "\"position\":1,\"before\":" +
                  after_change +
                  ",\"after\":null},\n"
                  "{\"seq\":5,\"time\":\"2026-03-01T02:00:00.000000+00:00\",\"user\":\"bob\",\"op\":\"outside\","
                  "\"position\":null,\"before\":null,\"after\":null}\n"
                  "]\n");
}

}  // namespace
