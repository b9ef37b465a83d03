// Devices read from CSV: back to the same records, and every fault named by line and column.
#include "exchange/export.h"
#include "support/exported.h"
#include "exchange/import.h"
#include "exchange/messages.h"
#include "support/records.h"
#include "support/session.h"

#include <gtest/gtest.h>

namespace {

// Feeds CSV text, held as bytes of several encodings, to import_csv and checks what comes back:
// the records in their stored form, the encoding settled on, and the faults with their place and
// message. Each test builds an imported, which runs the import in its constructor and holds the
// result and its records until the end of its scope. Tests compare whole records through blocks()
// with what block() builds, so a change in any field shows. The register to follow is either a
// test_register or this empty list, against which no number in a file can already be taken.
const record_list no_devices{};

// Imports text into new records, to follow the devices of a register or of none.
struct imported {
    // Its records belong to this object: the destructor releases them, also when a failed ASSERT
    // leaves the test early. Copying is deleted because two copies would release the same records
    // twice.
    import_result result;
    imported(std::string text, const test_register& devices, import_options options = {})
        : result(import_csv(text, &devices.head, options))
    {
    }
    explicit imported(std::string text, import_options options = {}) : result(import_csv(text, &no_devices, options)) {}
    ~imported() { release_records(&result.records); }
    imported(const imported&) = delete;
    imported& operator=(const imported&) = delete;
    std::string blocks() const { return blocks_of(result.records); }
};

import_options replacing(import_encoding encoding = import_encoding::detect)
{
    // The first member permits numbers that repeat or are already in the register; without it they
    // are faults.
    return {true, encoding};
}

// Values that a spreadsheet, the CSV syntax or the guard could change on their way.
const std::string awkward = block({"101", "示波器", "=1+1", "3,000", "2020-01", "否", "'x", "\"是\"", "-5", "-"}) +
                            block({"+86", "@cmd", "-1+1", "'", "-0.5", "-.5", "a,b\"c", "-", "'-", "处理"}) +
                            block({"9字节编号", "十四字节的种类", "名称", "", "", "", "", "", "", ""}) +
                            block({"101", "repeat"});

// The two CJK values of the third record fill their fields in GBK: 9编号-style number of 1 + 4 × 2 =
// 9 bytes, and a kind of 7 × 2 = 14. One byte lost or added on the way through UTF-8 would
// therefore show.
TEST(Import, ARegisterComesBackThroughCsvByteForByte)
{
    for (text_encoding encoding : {text_encoding::utf8, text_encoding::gbk}) {
        test_register devices(awkward);
        std::string csv;
        ASSERT_TRUE(export_register(&devices.head, {export_format::csv, encoding}, csv).empty());
        // The first and the last record both have the number 101, so without replacing() the file
        // would fail with number_repeated.
        imported back(csv, replacing());
        ASSERT_EQ(back.result.status, import_status::ok)
            << describe_import_fault(back.result.faults[0], back.result.read_as);
        EXPECT_EQ(back.result.encoding, encoding);
        // Records are counted, not distinct numbers: both records numbered 101 are among the four.
        EXPECT_EQ(back.result.count, 4u);
        EXPECT_EQ(back.blocks(), awkward);
    }
}

// Columns missing from the file become empty, except the last three (damaged, cost, handleway),
// which become "-". In the second file only handleway is missing, so it alone gets the dash.
TEST(Import, ColumnsAreFoundByTitleOrNameInAnyOrderAndAbsentOnesGetWhatAddGives)
{
    imported by_name("name,num\nscope,101\n");
    EXPECT_EQ(by_name.blocks(), block({"101", "", "scope", "", "", "", "", "-", "-", "-"}));
    imported by_title("破损耗费,设备编号,是否损坏\r\n12,7,是\r\n");
    EXPECT_EQ(by_title.blocks(), block({"7", "", "", "", "", "", "", "是", "12", "-"}));
    EXPECT_EQ(record_count(&by_title.result.records), 1u);
}

TEST(Import, EncodingIsFoundFromAByteOrderMarkOrValidUtf8OrForced)
{
    struct encoding_case {
        std::string file;
        // With detect the import has to find the encoding itself; another value settles it
        // beforehand.
        import_encoding forced;
        text_encoding found;
    };
    // The GBK bytes of 示波器 are CA BE B2 A8 C6 F7. CA BE could be a UTF-8 character, but B2 cannot
    // begin one, so detection falls to GBK. In the files with a byte order mark the mark must be
    // dropped before the header is read, or the first column would not be known as num.
    const encoding_case cases[] = {
        {"\xEF\xBB\xBFnum,name\n1,示波器\n", import_encoding::detect, text_encoding::utf8},
        {"num,name\n1,示波器\n", import_encoding::detect, text_encoding::utf8},
        {G("num,name\n1,示波器\n"), import_encoding::detect, text_encoding::gbk},
        {G("num,name\n1,示波器\n"), import_encoding::gbk, text_encoding::gbk},
        {"\xEF\xBB\xBFnum,name\n1,示波器\n", import_encoding::utf8, text_encoding::utf8},
    };
    for (const encoding_case& c : cases) {
        imported got(c.file, replacing(c.forced));
        EXPECT_EQ(got.result.encoding, c.found) << c.file;
        EXPECT_EQ(got.blocks(), block({"1", "", "示波器", "", "", "", "", "-", "-", "-"})) << c.file;
    }
}

// The name is doubled for a reason. 示波器 once is nine bytes of UTF-8, and read as GBK its last byte
// would pair with the line end, which is no character; eighteen bytes make nine whole pairs, so
// both readings are valid and the choice has to be made by how common the characters are.
TEST(Import, AFileValidAsUtf8AndGbkIsReadInTheOneOfCommonCharacters)
{
    struct reading_case {
        const char* what;
        std::string file;
        // A file_encoding, unlike the text_encoding above, also tells the two orders of UTF-16
        // apart.
        file_encoding read_as;
        std::string name;  // as UTF-8
    };
    // 小 and 位 in GBK are the UTF-8 of a Cyrillic and a Greek letter; 示波器 twice in UTF-8 is
    // valid GBK, of rare characters and one common.
    const reading_case cases[] = {
        {"GBK of common characters", G("num,kind,name\r\n1,小,位\r\n"), file_encoding::gbk, "位"},
        {"UTF-8 of common characters", "num,name\n1,示波器示波器\n", file_encoding::utf8, "示波器示波器"},
    };
    for (const reading_case& c : cases) {
        imported got(c.file, replacing());
        ASSERT_EQ(got.result.status, import_status::ok) << c.what;
        EXPECT_EQ(got.result.read_as, c.read_as) << c.what;
        // Set because both readings were valid, even though the right one was chosen.
        EXPECT_TRUE(got.result.guessed) << c.what;
        // The field is compared with GBK bytes in both cases: records hold GBK whatever the file
        // was read as.
        EXPECT_EQ(std::string(field_text(*find_by_number(&got.result.records, "1"), field::name)), G(c.name)) << c.what;
    }
}

TEST(Import, AFileThatReadsAsUtf8AndGbkAlikeIsRefusedUnlessForced)
{
    // ß in UTF-8 is a rare GBK character, and GBK has no ß: neither reading gives a common one.
    const std::string file = "num,name\n1,Straße\n";
    imported doubtful(file, replacing());
    // A status of its own, apart from faults: no line or column is to blame, only the choice of
    // encoding.
    EXPECT_EQ(doubtful.result.status, import_status::doubtful_encoding);
    EXPECT_TRUE(is_empty(&doubtful.result.records));
    EXPECT_EQ(describe_doubtful_encoding(),
              "无法判断文件是 UTF-8 还是 GBK 编码(按两种读法都是有效文本),请用 --encoding utf-8 或 --encoding gbk 指明,"
              "未写入任何数据");
    // Naming the encoding skips the judgement, so the same bytes that were refused above are now
    // imported.
    imported forced(file, replacing(import_encoding::gbk));
    EXPECT_EQ(forced.result.status, import_status::ok);
}

TEST(Import, AUtf8FileWithACharacterGbkLacksSaysItMayBeGbk)
{
    // As GBK the seven bytes of 示😀 would leave 80 where a character must begin, so the file can
    // only be read as UTF-8. The emoji then has no GBK form to be stored in, and that is the
    // fault.
    imported got("num,name\n1,示😀\n");
    ASSERT_EQ(got.result.status, import_status::faults);
    EXPECT_EQ(import_encoding_hint(got.result), "文件是按 UTF-8 读取的;如果它其实是 GBK 编码,请加上 --encoding gbk");
    imported marked("\xEF\xBB\xBFnum,name\n1,示😀\n");
    // A byte order mark leaves no doubt that the file is UTF-8, so the advice to try GBK is left
    // out.
    EXPECT_EQ(import_encoding_hint(marked.result), "");
}

// The text as UTF-16 of the given order, with its byte order mark.
std::string utf16(const std::u16string& text, bool big_endian)
{
    // The mark is U+FEFF in the order of the text: FE FF when the high byte comes first, FF FE
    // when the low one does.
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        // Bytes are appended one by one, so zero bytes are kept: n, which is 006E, becomes 00 6E
        // in big-endian order and 6E 00 in little-endian.
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    }
    return out;
}

TEST(Import, Utf16TextOfEitherOrderIsReadAndTabsSeparateItsFields)
{
    // The price 3,000 stands unquoted: with tabs between the fields a comma is part of the value.
    const std::u16string tabbed = u"设备编号\t设备名称\t设备价格\r\n7\t示波器\t3,000\r\n8\t𠀀\t1\r\n";
    for (bool big_endian : {false, true}) {
        imported got(utf16(tabbed, big_endian), replacing());
        // The order is checked before the status because it must be known even for a file that is
        // refused.
        EXPECT_EQ(got.result.read_as, big_endian ? file_encoding::utf16be : file_encoding::utf16le);
        ASSERT_EQ(got.result.status, import_status::faults);
        // 𠀀 is beyond the Basic Multilingual Plane, a surrogate pair, and not in GBK.
        ASSERT_EQ(got.result.fault_count, 1u);
        EXPECT_EQ(describe_import_fault(got.result.faults[0], got.result.read_as),
                  "第 3 行第 3 列(设备名称):值“𠀀”含有 GBK 没有的字符");
    }
    // The same kind of text without the character GBK lacks, so that the fields themselves can be
    // checked, the comma in the price included.
    imported sound(utf16(u"num\tname\tprice\n7\t示波器\t3,000\n", false), replacing());
    ASSERT_EQ(sound.result.status, import_status::ok);
    EXPECT_EQ(sound.blocks(), block({"7", "", "示波器", "3,000", "", "", "", "-", "-", "-"}));
}

TEST(Import, EmptyColumnsAtTheHeadersEndAndRowsOfEmptyFieldsAreSkipped)
{
    // The header has four cells, the last two empty. A row may leave out the fields under those
    // two, as "2,源" does, and a row of nothing but empty fields is passed over, where its empty
    // number would otherwise be a fault.
    imported got("设备编号,设备种类,,\r\n1,表,,\r\n,,,\r\n2,源\r\n,,\r\n");
    ASSERT_EQ(got.result.status, import_status::ok);
    EXPECT_EQ(got.result.count, 2u);
    EXPECT_EQ(got.blocks(), block({"1", "表", "", "", "", "", "", "-", "-", "-"}) +
                                block({"2", "源", "", "", "", "", "", "-", "-", "-"}));
}

TEST(Import, EmptyLinesAreSkipped)
{
    // With num as the only column, an empty line could pass for a row with an empty number. The
    // file also mixes both kinds of line end.
    imported got("num\r\n1\r\n\r\n2\n\n");
    EXPECT_EQ(got.blocks(), block({"1", "", "", "", "", "", "", "-", "-", "-"}) +
                                block({"2", "", "", "", "", "", "", "-", "-", "-"}));
}

TEST(Import, ANumberOfTheRegisterOrRepeatedIsAFaultUnlessReplacing)
{
    test_register devices(block({"101"}));
    imported appended("num\n101\n102\n102\n", devices);
    ASSERT_EQ(appended.result.status, import_status::faults);
    ASSERT_EQ(appended.result.fault_count, 2u);
    EXPECT_EQ(appended.result.faults[0].kind, import_fault_kind::number_in_register);
    EXPECT_EQ(appended.result.faults[1].kind, import_fault_kind::number_repeated);
    // The line where the number was first seen, not the line of the fault, which is 4.
    EXPECT_EQ(appended.result.faults[1].first_line, 3u);
    EXPECT_TRUE(is_empty(&appended.result.records));
    // The import only reads the register; it is unchanged after a failure.
    EXPECT_EQ(devices.blocks(), block({"101"}));

    imported replaced("num\n101\n102\n102\n", devices, replacing());
    EXPECT_EQ(replaced.result.status, import_status::ok);
    // Both rows numbered 102 are kept as records of their own, not merged into one.
    EXPECT_EQ(replaced.result.count, 3u);
}

// ----- Faults ---------------------------------------------------------------------------------

struct fault_case {
    const char* what;
    std::string file;
    import_fault_kind kind;
    std::size_t line;
    // Counted from 1 in characters, not bytes: in "示波器," the empty number after the comma is at
    // column 5, though it begins at the eleventh byte in UTF-8. For a quoted field it is the place
    // of the opening quote, and for a row with too many fields that of the first extra one.
    std::size_t column;
    std::string message;
};

TEST(ImportFault, EachIsNamedByLineAndColumnAndNothingIsMade)
{
    // Lengths are measured in GBK, whatever the file's encoding: nine CJK characters are 18 bytes,
    // over the 14 allowed. The unterminated quote takes in the rest of the file, so the row after
    // it brings no second fault. The UTF-16 case passes its size of 14 bytes because a plain
    // literal would end at the first zero byte; its lone D801 is shown as the three bytes ED A0
    // 81.
    const fault_case cases[] = {
        {"over-long value", "num,damaged\n101,abcde\n", import_fault_kind::too_long, 2, 5,
         "第 2 行第 5 列(是否损坏):值“abcde”太长,该字段最多 4 字节(GBK)"},
        {"over-long in GBK", "设备编号,设备名称\n101,示波器示波器示波器\n", import_fault_kind::too_long, 2, 5,
         "第 2 行第 5 列(设备名称):值“示波器示波器示波器”太长,该字段最多 14 字节(GBK)"},
        {"unknown column", "num,colour\n1,red\n", import_fault_kind::unknown_column, 1, 5,
         "第 1 行第 5 列:未知的列“colour”"},
        {"repeated column", "num,设备编号\n", import_fault_kind::repeated_column, 1, 5,
         "第 1 行第 5 列:列“设备编号”重复出现"},
        {"missing number column", "name\nscope\n", import_fault_kind::missing_number_column, 1, 1,
         "第 1 行第 1 列:缺少设备编号列(设备编号 或 num)"},
        {"no header", "", import_fault_kind::no_header, 1, 1, "第 1 行第 1 列:文件中没有标题行"},
        {"number repeated", "num\n7\n7\n", import_fault_kind::number_repeated, 3, 1,
         "第 3 行第 1 列(设备编号):设备编号“7”与第 2 行重复"},
        {"empty number", "设备名称,设备编号\n示波器,\n", import_fault_kind::empty_number, 2, 5,
         "第 2 行第 5 列(设备编号):设备编号为空"},
        {"control character", "num,name\n101,\"a\tb\"\n", import_fault_kind::space_or_control, 2, 5,
         "第 2 行第 5 列(设备名称):值“a\\tb”含有空白或控制字符"},
        {"white space", "num,name\n101,a b\n", import_fault_kind::space_or_control, 2, 5,
         "第 2 行第 5 列(设备名称):值“a b”含有空白或控制字符"},
        {"line end in a value", "num,name\n101,\"a\r\nb\"\n", import_fault_kind::space_or_control, 2, 5,
         "第 2 行第 5 列(设备名称):值“a\\r\\nb”含有空白或控制字符"},
        {"undecodable UTF-8", "\xEF\xBB\xBFnum,name\n101,示\xFF\n", import_fault_kind::undecodable, 2, 5,
         "第 2 行第 5 列(设备名称):值“示\\xFF”含有不是 UTF-8 字符的字节"},
        {"undecodable GBK", G("num,name\n101,示") + "\xFF\n", import_fault_kind::undecodable, 2, 5,
         "第 2 行第 5 列(设备名称):值“示\\xFF”含有不是 GBK 字符的字节"},
        {"not in GBK", "\xEF\xBB\xBFnum,name\n101,😀\n", import_fault_kind::not_in_gbk, 2, 5,
         "第 2 行第 5 列(设备名称):值“😀”含有 GBK 没有的字符"},
        {"unterminated quote", "num,name\n101,\"abc\n102,x\n", import_fault_kind::unterminated_quote, 2, 5,
         "第 2 行第 5 列:引号没有结束"},
        {"too many fields", "num,name\n101,a,b\n", import_fault_kind::wrong_field_count, 2, 7,
         "第 2 行第 7 列:该行有 3 个字段,标题行有 2 个"},
        {"too few fields", "num,name\n示波器\n", import_fault_kind::wrong_field_count, 2, 1,
         "第 2 行第 1 列:该行有 1 个字段,标题行有 2 个"},
        {"a value under an empty header cell", "num,name,,\n1,a,,x\n", import_fault_kind::value_in_empty_column, 2, 6,
         "第 2 行第 6 列:标题为空的列中有值“x”(这样的列必须全空)"},
        {"more fields than the empty header cells", "num,,\n1,,,\n", import_fault_kind::wrong_field_count, 2, 5,
         "第 2 行第 5 列:该行有 4 个字段,标题行有 3 个"},
        {"a lone surrogate in UTF-16", std::string("\xFF\xFEn\0u\0m\0\n\0\x01\xD8\n\0", 14),
         import_fault_kind::undecodable, 2, 1,
         "第 2 行第 1 列(设备编号):值“\\xED\\xA0\\x81”含有不是 UTF-16LE 字符的字节"},
    };
    for (const fault_case& c : cases) {
        // No replacing() here: the case of a repeated number depends on its being a fault.
        imported got(c.file);
        EXPECT_EQ(got.result.status, import_status::faults) << c.what;
        EXPECT_TRUE(is_empty(&got.result.records)) << c.what;
        EXPECT_EQ(got.result.count, 0u) << c.what;
        // Exactly one, so that a fault brings no others in its wake. It is an ASSERT because
        // faults[0] is read next.
        ASSERT_EQ(got.result.fault_count, 1u) << c.what;
        const import_fault& fault = got.result.faults[0];
        EXPECT_EQ(fault.kind, c.kind) << c.what;
        EXPECT_EQ(fault.line, c.line) << c.what;
        EXPECT_EQ(fault.column, c.column) << c.what;
        // The encoding is passed along because the message for undecodable bytes names it.
        EXPECT_EQ(describe_import_fault(fault, got.result.read_as), c.message) << c.what;
    }
}

TEST(ImportFault, NumberOfTheRegisterIsNamed)
{
    test_register devices(block({"101"}));
    // With the columns in the order name, num, the number 101 starts at column 3, after "x,".
    imported got("name,num\nx,101\n", devices);
    ASSERT_EQ(got.result.fault_count, 1u);
    EXPECT_EQ(describe_import_fault(got.result.faults[0], got.result.read_as),
              "第 2 行第 3 列(设备编号):设备编号“101”已有设备使用");
}

TEST(ImportFault, AllAreCountedAndTheFirstKept)
{
    // Each row breaks one rule: "toolong" is 7 bytes in a field of at most 4.
    std::string file = "num,damaged\n";
    for (int i = 0; i < 30; ++i)
        file += std::to_string(i) + ",toolong\n";
    imported got(file);
    EXPECT_EQ(got.result.fault_count, 30u);
    // The count goes on past the limit, while the list stops at import_faults_kept.
    ASSERT_EQ(got.result.faults.size(), import_faults_kept);
    EXPECT_EQ(got.result.faults.front().line, 2u);
    // Row i stands on line i + 2 below the header, so the last of n faults kept is on line n + 1.
    // This shows that the first ones are kept, in file order.
    EXPECT_EQ(got.result.faults.back().line, 1 + import_faults_kept);
}

TEST(ImportMessage, AQuotedValueHasItsControlCharactersEscapedAndIsCut)
{
    // The backslash is doubled as well, so that an escape in the message cannot be mistaken for
    // text that stood in the file.
    EXPECT_EQ(quoted_value("a\x01\\\x7F", text_encoding::utf8), "“a\\x01\\\\\\x7F”");
    // C2 85 is valid UTF-8 for U+0085, a control character, and is escaped byte by byte.
    EXPECT_EQ(quoted_value("\xC2\x85", text_encoding::utf8), "“\\xC2\\x85”");
    // Fifty characters are cut to forty, and the ellipsis tells that more followed.
    EXPECT_EQ(quoted_value(std::string(50, 'x'), text_encoding::utf8), "“" + std::string(40, 'x') + "…”");
    // The message is UTF-8 even for a GBK value: the whole characters are converted, and the lone
    // lead byte 81 is escaped.
    EXPECT_EQ(quoted_value(G("示波器") + "\x81", text_encoding::gbk), "“示波器\\x81”");
}

}  // namespace
