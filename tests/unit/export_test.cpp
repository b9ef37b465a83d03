// The register written as CSV and JSON: the exact bytes another program reads.
#include "exchange/export.h"
#include "support/exported.h"
#include "exchange/messages.h"
#include "support/records.h"
#include "support/session.h"

#include <gtest/gtest.h>

namespace {

// These tests build a register from raw record blocks, export it through exported, and mostly
// compare the complete output byte for byte. The helper fails the test on any export fault unless
// the caller passes a vector to receive the faults, so tests that omit it also assert that nothing
// was reported. The last test makes the begin, record and end calls itself and holds their joined
// output against a whole export.
const std::string bom = "\xEF\xBB\xBF";
const std::string header_utf8 =
    "设备编号,设备种类,设备名称,设备价格,设备购入日期,是否报废,报废日期,是否损坏,破损耗费,处理方式\r\n";

std::string exported(const test_register& devices, export_format format, text_encoding encoding,
                     std::vector<export_fault>* faults = nullptr)
{
    std::string out;
    std::vector<export_fault> got = export_register(&devices.head, {format, encoding}, out);
    if (faults != nullptr)
        *faults = got;
    else
        EXPECT_TRUE(got.empty());
    return out;
}

// Guarding and quoting are separate: 3,000 is quoted but not guarded, -1+1 is guarded but not
// quoted, and the HYPERLINK formula gets both. The stored apostrophe of 'quoted gains a second
// one, while -5 and - stay plain.
TEST(Export, CsvIsUtf8WithAByteOrderMarkAHeaderAndGuardedQuotedRows)
{
    test_register devices(block({"101", "示波器", "=HYPERLINK(\"x\")", "3,000", "2020-01", "否", "-", "-", "-5", "-"}) +
                          block({"102", "'quoted", "a\"b", "-1+1", "", "", "", "-", "-", "-"}));
    EXPECT_EQ(exported(devices, export_format::csv, text_encoding::utf8),
              bom + header_utf8 +
                  "101,示波器,\"'=HYPERLINK(\"\"x\"\")\",\"3,000\",2020-01,否,-,-,-5,-\r\n"
                  "102,''quoted,\"a\"\"b\",'-1+1,,,,-,-,-\r\n");
}

TEST(Export, GbkCsvHasNoByteOrderMarkAndTheStoredBytesUnchanged)
{
    std::string damaged = block({"7", "示波器"});
    // The second field starts at byte 10, and 4 skips two two-byte characters, so this overwrites
    // the first byte of 器 and leaves its second.
    damaged[10 + 4] = '\xFF';  // half a character, as a foreign file may hold
    test_register devices(damaged);
    std::string kind = G("示波") + "\xFF" + G("器").substr(1);
    // GBK output copies the bytes without converting them, so the damaged field appears as stored
    // and no fault is reported.
    EXPECT_EQ(exported(devices, export_format::csv, text_encoding::gbk), G(header_utf8) + "7," + kind + ",,,,,,,,\r\n");
}

TEST(Export, AFieldFillingItsSlotIsWrittenWhole)
{
    std::string full = block({"x"});
    // The number fills its ten bytes with no zero after it, so reading has to stop at the slot's
    // end instead of running into the next field.
    full.replace(0, 10, "1234567890");  // no terminator
    test_register devices(full);
    EXPECT_EQ(exported(devices, export_format::csv, text_encoding::utf8),
              bom + header_utf8 + "1234567890,,,,,,,,,\r\n");
}

TEST(Export, AFieldThatIsNotGbkIsWrittenWithU_FFFDAndNamed)
{
    std::string damaged = block({"7", "示波器", "", "", "", "", "", "", "", "ok"});
    damaged[10 + 4] = '\xFF';
    damaged[100] = '\xFF';
    test_register devices(damaged);
    // The faults must be the same in both formats: one for each damaged field, in field order.
    for (export_format format : {export_format::csv, export_format::json}) {
        std::vector<export_fault> faults;
        std::string out = exported(devices, format, text_encoding::utf8, &faults);
        EXPECT_NE(out.find("示波\xEF\xBF\xBD"), std::string::npos);
        ASSERT_EQ(faults.size(), 2u);
        EXPECT_EQ(faults[0].number, "7");
        EXPECT_EQ(faults[0].f, field::kind);
        EXPECT_EQ(faults[1].f, field::handleway);
        EXPECT_EQ(describe_export_fault(faults[0]),
                  "设备“7”的设备种类不是有效的 GBK 文本,已用 U+FFFD 代替无法转换的字节");
    }
}

TEST(Export, JsonHasOneObjectPerLineWithEveryStringEscaped)
{
    std::string odd = block({"1", "a\"b\\c", "示波器"});
    // Byte 11 is the quote in the second field, so the stored text becomes a, tab, b, backslash,
    // c. The tab is expected in its four-digit hexadecimal form, and the backslash doubled.
    odd[10 + 1] = '\t';  // a control character, as a foreign file may hold
    test_register devices(odd + block({"2"}));
    EXPECT_EQ(exported(devices, export_format::json, text_encoding::utf8),
              "[\n"
              "{\"num\":\"1\",\"kind\":\"a\\u0009b\\\\c\",\"name\":\"示波器\",\"price\":\"\",\"buy_time\":\"\","
              "\"scrapped\":\"\",\"scrap_date\":\"\",\"damaged\":\"\",\"cost\":\"\",\"handleway\":\"\"},\n"
              "{\"num\":\"2\",\"kind\":\"\",\"name\":\"\",\"price\":\"\",\"buy_time\":\"\","
              "\"scrapped\":\"\",\"scrap_date\":\"\",\"damaged\":\"\",\"cost\":\"\",\"handleway\":\"\"}\n"
              "]\n");
}

// With no records the JSON is still a valid array, and the CSV still names its columns.
TEST(Export, AnEmptyRegisterGivesTheHeaderOrAnEmptyArray)
{
    test_register none;
    EXPECT_EQ(exported(none, export_format::csv, text_encoding::utf8), bom + header_utf8);
    EXPECT_EQ(exported(none, export_format::csv, text_encoding::gbk), G(header_utf8));
    EXPECT_EQ(exported(none, export_format::json, text_encoding::utf8), "[\n]\n");
}

TEST(Export, InPiecesGivesTheSameBytesAsWhole)
{
    test_register devices(block({"1", "示波器"}) + block({"2", "=x"}));
    export_options options{export_format::csv, text_encoding::utf8};
    export_state state = start_export(options);
    std::string pieces, piece;
    export_begin(state, piece);
    pieces += piece;
    walk(&devices.head, [&](const node& record) {
        // Emptied before each call, so that piece holds just that call's bytes when it is added to
        // pieces.
        piece.clear();
        export_record(state, record, piece);
        pieces += piece;
    });
    piece.clear();
    export_end(state, piece);
    pieces += piece;
    EXPECT_EQ(pieces, exported(devices, export_format::csv, text_encoding::utf8));
}

}  // namespace
