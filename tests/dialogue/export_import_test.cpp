// labequip export and import from the command line: round trips, the faults an import refuses,
// what a dry run writes, and the register's lock against the dialogue.
#include "support/dialogue.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace devices;

namespace {

// Devices whose values the CSV syntax, a spreadsheet's formulas or the guard could change on
// their way out and back, a repeated number among them (a register exported as it is comes back
// as it was).
std::string tricky_register()
{
    // Values sit at the edges of what the record holds: 9字节编号 is 1 + 4 x 2 = 9 GBK bytes, which
    // leaves one zero byte in the ten-byte number slot, and 十四字节的种类 is 14 bytes. Empty fields and
    // "-" both occur because they are different bytes and must not be merged on the way. Values
    // that already begin with an apostrophe show whether a guard put before a formula can be told
    // from one that was there.
    return block({"101", "示波器", "=1+1", "3,000", "2020-01", "否", "'x", "\"是\"", "-5", "-"}) +
           block({"+86", "@cmd", "-1+1", "'", "-0.5", "-.5", "a,b\"c", "-", "'-", "处理"}) +
           block({"9字节编号", "十四字节的种类", "名称", "", "", "", "", "", "", ""}) +
           block({"101", "repeat", "=HYPERLINK", "''", "-", "--5", "@", "+", "=", "'''"});
}

// The byte order mark and the CRLF are part of what is expected, so comparing against this string
// also pins the encoding mark and the line ending of a UTF-8 export.
const std::string utf8_header =
    "\xEF\xBB\xBF设备编号,设备种类,设备名称,设备价格,设备购入日期,是否报废,报废日期,是否损坏,破损耗费,处理方式\r\n";

// The import is given no --encoding, so the trip also depends on the program telling the two
// encodings apart by itself. Number 101 occurs twice in the register; --replace takes it back,
// while an import that appends refuses a repeated number.
TEST(ExportImport, ARegisterComesBackByteForByteThroughCsvOfEitherEncoding)
{
    for (std::string encoding : {"utf-8", "gbk"}) {
        work_folder folder;
        folder.put_data(tricky_register());
        // The option is joined with = here and given as a separate argument further down, so both
        // spellings are exercised.
        session_result exported = run_command(folder, {"export", "--encoding=" + encoding, "--output", "devices.csv"});
        ASSERT_EQ(exported.status, 0) << encoding << ": " << exported.errors;
        EXPECT_EQ(exported.output, "") << encoding;
        std::optional<std::string> csv = file_in(folder, "devices.csv");
        ASSERT_TRUE(csv) << encoding;
        // rfind with position 0 looks only at the start of the text, so this is true just when the
        // file begins with the mark. UTF-8 must have it and GBK must not.
        EXPECT_EQ(csv->rfind("\xEF\xBB\xBF", 0) == 0, encoding == "utf-8") << encoding << ": byte order mark";
        EXPECT_EQ(run_command(folder, {"export", "--encoding", encoding}).output, *csv)
            << encoding << ": standard output";

        // The register is emptied first, so that devices found in it afterwards can only have come
        // from the CSV.
        folder.put_data("");
        session_result imported = run_command(folder, {"import", "--replace", "devices.csv"});
        EXPECT_EQ(imported.status, 0) << encoding << ": " << imported.errors;
        std::string read_as = encoding == "gbk" ? "GBK" : "UTF-8";
        EXPECT_EQ(imported.output, G("labequip: 登记册现由导入的 4 台设备组成(文件按 " + read_as + " 读取)\n"))
            << encoding;
        // The whole file is compared, so the bytes behind each short value count too, not just the
        // text that is shown.
        EXPECT_EQ(imported.data, tricky_register()) << encoding;
    }
}

TEST(ExportImport, CsvIsTheDefaultAndJsonIsAskedFor)
{
    work_folder folder;
    folder.put_data(block(scope));
    session_result csv = run_command(folder, {"export"});
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(csv.output, utf8_header + "101,示波器,示波器,3000,2020-01,否,-,-,-,-\r\n");
    // --file belongs before the command and names the register that would be used anyway, so the
    // result must be the same as without it.
    session_result json = run_command(folder, {"--file", LABEQUIP_DATA_FILE_NAME, "export", "--format", "json"});
    EXPECT_EQ(json.status, 0);
    // JSON uses the field names where CSV uses the Chinese titles, has no byte order mark and ends
    // its lines with a bare newline.
    EXPECT_EQ(json.output, "[\n{\"num\":\"101\",\"kind\":\"示波器\",\"name\":\"示波器\",\"price\":\"3000\","
                           "\"buy_time\":\"2020-01\",\"scrapped\":\"否\",\"scrap_date\":\"-\",\"damaged\":\"-\","
                           "\"cost\":\"-\",\"handleway\":\"-\"}\n]\n");
    EXPECT_EQ(json.data, block(scope));
}

TEST(ExportImport, AppendedRowsFollowTheRegisterWithWhatAddGivesForAbsentColumns)
{
    work_folder folder;
    folder.put_data(block(scope));
    // Columns by field name or title, in any order; 是否损坏, 破损耗费 and 处理方式 absent.
    put_file(folder, "new.csv", G("name,设备编号,kind\r\n万用表,201,表\r\n电源,202,源\r\n"));
    // The message counts the register after the import: one device before and two added make
    // three.
    session_result result = run_command(folder, {"import", "new.csv"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, G("labequip: 已添加 2 台设备,登记册现有 3 台设备(文件按 GBK 读取)\n"));
    // Absent columns are not all filled alike: price, purchase date, scrapped and scrap date
    // become empty, while the last three become "-".
    EXPECT_EQ(result.data, block(scope) + block({"201", "表", "万用表", "", "", "", "", "-", "-", "-"}) +
                               block({"202", "源", "电源", "", "", "", "", "-", "-", "-"}));
}

TEST(ExportImport, StandardInputImportsAndTheDialogueRunsOnTheFileNamed)
{
    work_folder folder;
    session_result imported = run_command(folder, {"--file=lab.dat", "import", "-"}, "num,name\n301,x\n");
    EXPECT_EQ(imported.status, 0) << imported.errors;
    // The register named by --file did not exist, and the import creates it. The built-in register
    // must stay absent, which the next check and the last one confirm.
    EXPECT_EQ(file_in(folder, "lab.dat"), block({"301", "", "x", "", "", "", "", "-", "-", "-"}));
    EXPECT_FALSE(folder.data());

    // 6 opens the query, 301 is looked up, the first 0 leaves the query and the second leaves the
    // program.
    session_result dialogue = run_command(folder, {"--file", "lab.dat"}, "6\n301\n0\n0\n");
    EXPECT_EQ(dialogue.status, 0);
    EXPECT_NE(dialogue.output.find(G(text::query_prompt)), std::string::npos);
    EXPECT_NE(dialogue.output.find("301"), std::string::npos);
    EXPECT_FALSE(folder.data());
}

// Each fault leaves the register as it was, byte for byte, and names where it is.
TEST(ExportImport, EveryFaultLeavesTheRegisterUntouchedAndNamesItsLineAndColumn)
{
    struct fault_case {
        const char* what;
        std::string csv;
        std::vector<std::string> options;
        // Columns count characters, not bytes or fields. In 设备编号,颜色 the unknown title comes after
        // four characters and a comma, so it is at column 6. A fault inside a value is placed
        // where the value starts: the tab in "a\tb" is the seventh character of its line but is
        // reported at column 5.
        std::string where;
    };
    // The over-long name is eight characters, 16 bytes in GBK, though its count of characters is
    // small. The undecodable case names its encoding, so that it is reported as a fault of one
    // field and does not depend on how the encoding is detected.
    const fault_case cases[] = {
        {"over-long value", "设备编号,设备名称\r\n201,一二三四五六七八\r\n", {}, "第 2 行第 5 列(设备名称)"},
        {"unknown column", "设备编号,颜色\r\n201,红\r\n", {}, "第 1 行第 6 列"},
        {"missing number column", "设备名称\r\nx\r\n", {}, "第 1 行第 1 列"},
        {"number in the register", "num,name\r\n102,x\r\n", {}, "第 2 行第 1 列(设备编号)"},
        {"number repeated in the file", "num,name\r\n201,a\r\n201,b\r\n", {}, "第 3 行第 1 列(设备编号)"},
        {"control character", "num,name\r\n201,\"a\tb\"\r\n", {}, "第 2 行第 5 列(设备名称)"},
        {"undecodable bytes", "num,name\r\n201,x\xFF\xFE\r\n", {"--encoding", "utf-8"}, "第 2 行第 5 列(设备名称)"},
        {"unterminated quote", "num,name\r\n201,\"abc\r\n", {}, "第 2 行第 5 列"},
    };
    // The meter's number is 102, which the case of a number already in the register relies on.
    const std::string old_register = block(scope) + block(meter);
    for (const fault_case& c : cases) {
        work_folder folder;
        folder.put_data(old_register);
        put_file(folder, "in.csv", c.csv);
        std::vector<std::string> arguments = {"import"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back("in.csv");
        session_result result = run_command(folder, arguments);
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(result.output, "") << c.what;
        EXPECT_EQ(result.data, old_register) << c.what;
        // The error must begin with the place, so no other message may come before it.
        EXPECT_EQ(result.errors.rfind(G("labequip: " + c.where), 0), 0u) << c.what << ": " << result.errors;
        EXPECT_NE(result.errors.find(G("labequip: 文件中共有 1 处错误,未写入任何数据\n")), std::string::npos) << c.what;
        // Only the register and the input may remain, so a journal or temporary file left behind
        // fails here.
        EXPECT_EQ(names_in(folder), (std::set<std::string>{LABEQUIP_DATA_FILE_NAME, "in.csv"})) << c.what;
    }
}

// An import writes its rows to the register's journal as it reads them, appending or replacing:
// a fault found after thousands of them still leaves the register as it was and no journal
// behind; so does a file of no row to append.
TEST(ExportImport, AnImportWithALateFaultOrNoRowLeavesTheRegisterUntouched)
{
    struct late_case {
        const char* what;
        std::vector<std::string> arguments;
        // These are all the lines after the header, not just the final ones; for the case of no
        // row the text is empty and the file is a header alone.
        std::string last_rows;
        std::string errors;  // how they begin
        int status;
    };
    std::string rows;
    for (int i = 0; i < 20000; ++i)
        rows += std::to_string(1000 + i) + ",x\n";
    const late_case cases[] = {
        {"too long, replacing",
         {"import", "--replace", "in.csv"},
         rows + "99999,一二三四五六七八\n",
         "labequip: 第 20002 行第 7 列(设备名称)",
         1},
        {"too long, appending",
         {"import", "in.csv"},
         rows + "99999,一二三四五六七八\n",
         "labequip: 第 20002 行第 7 列(设备名称)",
         1},
        {"a number repeated far apart",
         {"import", "in.csv"},
         rows + "1003,y\n",
         "labequip: 第 20002 行第 1 列(设备编号):设备编号“1003”与第 5 行重复",
         1},
        {"no row", {"import", "in.csv"}, "", "", 0},
    };
    for (const late_case& c : cases) {
        work_folder folder;
        const std::string old_register = block(scope) + block(meter);
        folder.put_data(old_register);
        put_file(folder, "in.csv", "num,name\n" + c.last_rows);
        session_result result = run_command(folder, c.arguments);
        EXPECT_EQ(result.status, c.status) << c.what;
        // An empty expected beginning matches any text, so the case of no row is judged by its
        // status and by the files.
        EXPECT_EQ(result.errors.rfind(G(c.errors), 0), 0u) << c.what << ": " << result.errors;
        EXPECT_EQ(result.data, old_register) << c.what;
        EXPECT_EQ(names_in(folder), (std::set<std::string>{LABEQUIP_DATA_FILE_NAME, "in.csv"})) << c.what;
    }
}

TEST(ExportImport, TheFirstTwentyFaultsAreNamedAndAllCounted)
{
    work_folder folder;
    std::string csv = "num,name\n";
    for (int i = 0; i < 25; ++i)
        csv += "x" + std::to_string(i) + ",一二三四五六七八\n";
    session_result result = run_command(folder, {"import", "-"}, csv);
    EXPECT_EQ(result.status, 1);
    std::size_t lines = 0;
    for (char c : result.errors)
        lines += c == '\n';
    // Twenty faults and the closing count make 21 lines.
    EXPECT_EQ(lines, 21u);
    EXPECT_NE(result.errors.find(G("第 21 行第 5 列")), std::string::npos);
    EXPECT_EQ(result.errors.find(G("第 22 行")), std::string::npos);
    EXPECT_NE(result.errors.find(G("labequip: 文件中共有 25 处错误(以上是前 20 处),未写入任何数据\n")),
              std::string::npos);
    // There was no register before, and a refused import must not leave an empty one.
    EXPECT_FALSE(result.data);
}

TEST(ExportImport, ADryRunSaysWhatItWouldDoAndWritesNothing)
{
    work_folder folder;
    folder.put_data(block(scope));
    put_file(folder, "new.csv", "num\n201\n202\n");
    session_result appended = run_command(folder, {"import", "--dry-run", "new.csv"});
    EXPECT_EQ(appended.status, 0);
    // A file of plain ASCII reads the same in both encodings, yet it is not refused as ambiguous:
    // it is taken as UTF-8. The count of three is one device in the register and two that would be
    // added.
    EXPECT_EQ(appended.output,
              G("labequip: 试运行: 文件无误,将添加 2 台设备,登记册将有 3 台设备(文件按 UTF-8 读取);未写入任何数据\n"));
    session_result replaced = run_command(folder, {"import", "--replace", "--dry-run", "new.csv"});
    EXPECT_EQ(replaced.output,
              G("labequip: 试运行: 文件无误,登记册将由导入的 2 台设备组成(文件按 UTF-8 读取);未写入任何数据\n"));
    EXPECT_EQ(replaced.data, block(scope));
    EXPECT_EQ(names_in(folder), (std::set<std::string>{LABEQUIP_DATA_FILE_NAME, "new.csv"}));
}

TEST(ExportImport, AFieldThatIsNotGbkIsExportedWithReplacementCharactersAndNamed)
{
    work_folder folder;
    std::string damaged = block({"7", "示波器", "", "", "", "", "", "", "", ""});
    // The kind begins at byte 10 and its characters take two bytes each, so byte 14 is the first
    // byte of 器. No GBK character begins with 0xFF, so 示波 still converts and the replacement
    // character follows it.
    damaged[10 + 4] = '\xFF';  // the second character of the kind, cut
    folder.put_data(damaged);
    session_result utf8 = run_command(folder, {"export", "--output", "out.csv"});
    // The status is 1 although the file is written in full; a script that stops on a failing
    // status will still find the output there.
    EXPECT_EQ(utf8.status, 1);
    EXPECT_EQ(utf8.errors, G("labequip: 设备“7”的设备种类不是有效的 GBK 文本,已用 U+FFFD 代替无法转换的字节\n"));
    std::optional<std::string> csv = file_in(folder, "out.csv");
    ASSERT_TRUE(csv);
    EXPECT_NE(csv->find("7,示波\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(csv->substr(csv->size() - 2), "\r\n");

    session_result gbk = run_command(folder, {"export", "--encoding", "gbk"});
    EXPECT_EQ(gbk.status, 0);
    // A GBK export needs no conversion, so the six bytes of the kind go out as they are stored,
    // the bad one included, with status 0.
    EXPECT_NE(gbk.output.find("7," + damaged.substr(10, 6) + ","), std::string::npos);
    EXPECT_EQ(gbk.data, damaged);
}

TEST(ExportImport, ExportNeverWritesOverTheRegisterNorCreatesIt)
{
    work_folder folder;
    session_result missing = run_command(folder, {"export"});
    // A missing register is not a failure for an export: the output is a header without rows, and
    // the notice goes to the errors, where it cannot mix with the CSV.
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.output, utf8_header);
    EXPECT_NE(missing.errors.find(G("还不存在")), std::string::npos);
    EXPECT_FALSE(missing.data);

    folder.put_data(block(scope));
    // The output path is the register itself; writing there would replace the records with CSV
    // text.
    session_result over = run_command(folder, {"export", "--output", LABEQUIP_DATA_FILE_NAME});
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.data, block(scope));
}

TEST(ExportImport, AFolderAsTheOutputIsRefusedInChinese)
{
    work_folder folder;
    folder.put_data(block(scope));
    std::filesystem::create_directory(folder.path + "/sub");
    session_result result = run_command(folder, {"export", "--output", "sub"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, G("labequip: 无法写入“sub”(是一个文件夹)\n"));
    // The refusal must also leave no partly written file beside the folder.
    EXPECT_EQ(names_in(folder), (std::set<std::string>{LABEQUIP_DATA_FILE_NAME, "sub"}));
}

TEST(ExportImport, AFileThatReadsAsUtf8AndGbkAlikeIsRefusedWithTheOptionToGive)
{
    work_folder folder;
    folder.put_data(block(scope));
    // The ß is C3 9F in UTF-8, and the same two bytes are also one valid GBK character. The rest
    // is ASCII, so nothing in the file decides between the two readings.
    put_file(folder, "in.csv", "num,name\n201,Straße\n");
    session_result refused = run_command(folder, {"import", "in.csv"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.errors, G("labequip: 无法判断文件是 UTF-8 还是 GBK 编码(按两种读法都是有效文本),"
                                "请用 --encoding utf-8 或 --encoding gbk 指明,未写入任何数据\n"));
    EXPECT_EQ(refused.data, block(scope));
    // With the encoding named the same bytes are accepted, read the GBK way.
    session_result forced = run_command(folder, {"import", "--encoding", "gbk", "in.csv"});
    EXPECT_EQ(forced.status, 0) << forced.errors;
    EXPECT_EQ(forced.output, G("labequip: 已添加 1 台设备,登记册现有 2 台设备(文件按 GBK 读取)\n"));
}

TEST(ExportImport, AUtf8FileWithACharacterGbkLacksSaysHowToReadItAsGbk)
{
    work_folder folder;
    // This file is not ambiguous: 示 and the emoji are E7 A4 BA F0 9F 98 80, which pair up as GBK
    // until 80, a byte that cannot begin a two-byte character. It is therefore read as UTF-8, and
    // the fault is the character that cannot be stored.
    put_file(folder, "in.csv", "num,name\n201,示😀\n");
    session_result result = run_command(folder, {"import", "in.csv"});
    EXPECT_EQ(result.status, 1);
    // The character is shown by its code point, since the message itself is in GBK and could not
    // hold it. The hint about --encoding stands between the fault and the count.
    EXPECT_EQ(result.errors, G("labequip: 第 2 行第 5 列(设备名称):值“示\\u{1F600}”含有 GBK 没有的字符\n"
                               "labequip: 文件是按 UTF-8 读取的;如果它其实是 GBK 编码,请加上 --encoding gbk\n"
                               "labequip: 文件中共有 1 处错误,未写入任何数据\n"));
}

TEST(ExportImport, ARegisterOnADriveOrInAFolderThatIsMissingIsAFault)
{
    // The Windows build's register is on drive d:; the Linux build's folder is the one it starts in.
    struct missing_case {
        const char* what;
        std::vector<std::string> environment;
        std::vector<std::string> file;  // --file and its path, or none for the built-in register
        bool windows_only;
        std::string reason_linux;
        std::string reason_windows;
    };
    const missing_case cases[] = {
        {"no drive d:", {"LABEQUIP_WITHOUT_DRIVE_D=1"}, {}, true, "", "所在的驱动器不存在"},
        {"no such folder", {}, {"--file", "no-folder/x.txt"}, false, "No such file or directory", "所在的文件夹不存在"},
    };
    for (const missing_case& c : cases) {
        // A case for the other build is passed over with a printed note and the loop goes on, so
        // the remaining cases still run.
        if (c.windows_only && !testing_windows_build()) {
            std::printf("not tried, %s: only the Windows build has drive letters\n", c.what);
            continue;
        }
        std::string reason = testing_windows_build() ? c.reason_windows : c.reason_linux;
        work_folder folder;
        session_options options;
        options.environment = c.environment;
        options.arguments = c.file;
        session_result dialogue = run_in(folder, "0\n", options);
        EXPECT_EQ(dialogue.status, 1) << c.what;
        // The dialogue reports on standard output, where its user reads, while the export below
        // reports on standard error and keeps its output empty.
        EXPECT_EQ(dialogue.output, G(text::unreadable(reason))) << c.what;
        // The command is added after --file and its path, because options for the whole program
        // come before it.
        options.arguments.push_back("export");
        session_result exported = run_in(folder, "", options);
        EXPECT_EQ(exported.status, 1) << c.what;
        EXPECT_NE(exported.errors.find(G("(" + reason + ")")), std::string::npos) << c.what << ": " << exported.errors;
        EXPECT_EQ(exported.output, "") << c.what;
        // Neither the register nor the missing folder may have been created by the two attempts.
        EXPECT_EQ(names_in(folder), std::set<std::string>{}) << c.what;
    }
}

TEST(ExportImport, UsageErrorsExitTwoWithAShortUsageAndChangeNothing)
{
    // The lines cover unknown words, values that are missing, empty or not allowed, options that
    // do not fit the command or each other, an option placed before its command, and surplus
    // arguments. The last three show that --help and --version do not excuse the rest of the line,
    // even after "--".
    const std::vector<std::vector<std::string>> lines = {
        {"--bogus"},
        {"exprot"},
        {"export", "--format", "xml"},
        {"export", "--format"},
        {"export", "--format=json", "--encoding=gbk"},
        {"import"},
        {"import", "a.csv", "b.csv"},
        {"export", "--replace"},
        {"--format", "csv", "export"},
        {"import", "--dry-run=yes", "a.csv"},
        {"export", "--output="},
        {"export", "extra"},
        {"--help", "extra"},
        {"--version", "--file", "x", "extra"},
        {"--help", "--", "extra"},
    };
    for (const std::vector<std::string>& line : lines) {
        work_folder folder;
        folder.put_data(block(scope));
        session_result result = run_command(folder, line);
        std::string shown = testing::PrintToString(line);
        // Status 2 sets a wrong command line apart from status 1, which the refused imports and
        // exports give.
        EXPECT_EQ(result.status, 2) << shown;
        EXPECT_EQ(result.output, "") << shown;
        EXPECT_EQ(result.errors.rfind("labequip: ", 0), 0u) << shown << result.errors;
        EXPECT_NE(result.errors.find(G("用法: labequip")), std::string::npos) << shown;
        EXPECT_EQ(result.data, block(scope)) << shown;
    }
}

TEST(ExportImport, HelpShowsAnExampleOfEveryCommandAndOptionAndVersionItsNumber)
{
    work_folder folder;
    session_result help = run_command(folder, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.errors, "");
    for (std::string word : {"export", "import", "--file", "--format", "--encoding", "--output", "--replace",
                             "--dry-run", "--help", "--version"}) {
        bool shown = false;
        std::size_t start = 0;
        // Each pass takes one line up to its newline and moves start past it, stopping at the
        // first match. The example mark and the word must be on the same line, so a mention in the
        // description alone does not count.
        for (std::size_t end; !shown && (end = help.output.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = help.output.substr(start, end - start);
            shown = line.find(G("例: labequip")) != std::string::npos && line.find(word) != std::string::npos;
        }
        EXPECT_TRUE(shown) << word;
    }
    session_result version = run_command(folder, {"--version"});
    // The macro is joined to its neighbours by the preprocessor's string concatenation, so it has
    // to be a string literal.
    EXPECT_EQ(version.output, "labequip " LABEQUIP_VERSION "\n");
    EXPECT_EQ(version.status, 0);
    EXPECT_FALSE(version.data);
}

TEST(ExportImport, ACommandIsRefusedWhileTheDialogueHasTheRegister)
{
    work_folder folder;
    folder.put_data(block(scope));
    put_file(folder, "new.csv", "num\n201\n");
    live_session dialogue = start_live(folder);
    // The menu shows that the dialogue has opened the register. Without this wait a command could
    // run first and succeed.
    ASSERT_TRUE(dialogue.wait_for(G(text::menu)));
    for (std::vector<std::string> line :
         {std::vector<std::string>{"export"}, {"import", "new.csv"}, {"import", "--replace", "new.csv"}}) {
        // Even an export, which changes nothing, is refused while the dialogue is running.
        session_result refused = run_command(folder, line);
        EXPECT_EQ(refused.status, 1) << line[0];
        EXPECT_EQ(refused.output, "") << line[0];
        EXPECT_NE(refused.errors.find(G("正在被另一个程序使用")), std::string::npos) << line[0];
        EXPECT_EQ(folder.data(), block(scope)) << line[0];
    }
    dialogue.type("0\n");
    // The dialogue has to end before the next import, which shows that the refusal came from the
    // lock and not from the file.
    EXPECT_EQ(dialogue.finish(), 0);
    EXPECT_EQ(run_command(folder, {"import", "new.csv"}).status, 0);
}

TEST(ExportImport, TheDialogueIsRefusedWhileAnExportHasTheRegister)
{
    // An export larger than a pipe holds, into a pipe nobody reads: it waits with the lock held.
    std::string many;
    // A row is at least 54 bytes in UTF-8, so the export is over a megabyte.
    for (int i = 0; i < 20000; ++i)
        many += block({std::to_string(i), "示波器", "数字示波器", "3000", "2020-01", "否", "-", "-", "-", "-"});
    work_folder folder;
    folder.put_data(many);
    session_options options;
    options.arguments = {"export"};
    live_session exporting = start_live(folder, options);
    // The first bytes show that the export is under way; starting the dialogue sooner would leave
    // open which of the two gets the register.
    ASSERT_TRUE(exporting.wait_for_bytes(utf8_header.size()));

    // The input would add a device if the dialogue started, so the comparison with the old
    // register at the end would show it.
    session_result dialogue = run_in(folder, add_one + "0\n");
    EXPECT_EQ(dialogue.status, 1);
    EXPECT_EQ(dialogue.output, G("\t\t>>>>>>>>>>提示:数据文件正在被另一个程序使用,程序已退出!<<<<<<<<<<\n"));
    session_result import = run_command(folder, {"import", "-"}, "num\n99999\n");
    EXPECT_EQ(import.status, 1);

    // Only now is the export left to run to its end, after both refusals have been seen.
    EXPECT_EQ(exporting.wait_for_exit(), 0);
    EXPECT_EQ(exporting.seen.substr(0, utf8_header.size()), utf8_header);
    EXPECT_EQ(folder.data(), many);
}

}  // namespace
