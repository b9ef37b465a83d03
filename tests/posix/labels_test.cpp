// labequip labels, read back as a printer and a scanner see it: every page rendered by poppler
// and every label's QR code decoded by zbarimg, byte for byte, in register order, on every
// sheet; the text pdftotext finds, each word inside its own label; the pages' count and size;
// and the faults: numbers not in the register, no selection, no font, a terminal.
#include "support/label_reading.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace labels_read;

namespace {

// A macro rather than a function, because GTEST_SKIP returns from the function it is written in:
// inside a helper it would leave the helper and the test would go on. The do-while makes it one
// statement and keeps its variable local.
#define REQUIRE_TOOLS()                                                                                                \
    do {                                                                                                               \
        std::string missing = missing_tools();                                                                         \
        if (!missing.empty())                                                                                          \
            GTEST_SKIP() << "not tried: " << missing;                                                                  \
    } while (false)

// ----- The register ------------------------------------------------------------------------------

// A device's fields as the labels show them.
struct device {
    // What the label's QR code must decode to, compared byte for byte as UTF-8.
    std::string number;
    std::string name;
    std::string kind;
};

// Devices whose numbers are ASCII and Chinese ("喆" and the name's "堃" are GBK's, not GB2312's),
// one name of seven Chinese characters, the most its field holds.
std::vector<device> lab_devices(int count)
{
    std::vector<device> devices;
    for (int i = 0; i < count; ++i) {
        // Two digits keep the numbers four characters long: 5 gives "A005" and 25 gives "A025".
        std::string digits = (i < 10 ? "0" : "") + std::to_string(i);
        // Even positions are optical and odd ones electrical, which the test that chooses by kind
        // counts on.
        device d{"A0" + digits, "仪器" + digits, i % 2 == 0 ? "光学" : "电学"};
        // The three replacements sit at fixed positions below 12, so a register of 12 devices
        // holds them all and one of 3 holds none. They also take positions 3 and 7 out of the
        // electrical kind, while position 11 stays in it.
        if (i == 3)
            d = {"设备一", "高速冷冻离心机", "离心机"};
        if (i == 7)
            d = {"喆01", "堃式天平", "衡器"};
        if (i == 11)
            d = {"b-7", "示波器", "电学"};
        devices.push_back(d);
    }
    return devices;
}

// A record puts the kind before the name, whereas device has the name first, so the two change
// places here. The remaining fields are the same for each device.
std::string register_with(const std::vector<device>& devices)
{
    std::vector<std::vector<std::string>> records;
    for (const device& d : devices)
        records.push_back({d.number, d.kind, d.name, "1000", "2020-01-01", "否", "", "否", "", ""});
    return register_of(records);
}

// Runs labels with the arguments after it in folder, whose register holds devices, with a
// UTF-8 locale (the arguments are typed in UTF-8, the messages written in it).
session_result labels(const work_folder& folder, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {})
{
    session_options options;
    options.locale = "C.UTF-8";
    options.environment = environment;
    options.arguments = {"labels"};
    // The caller's arguments follow the command's name. Without --output among them, the tests
    // take the PDF from the result's output.
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    return run_in(folder, "", options);
}

// ----- The sheets, as their makers give them -----------------------------------------------------

struct sheet_case {
    const char* name;
    // How many labels at the start of the first page are left blank.
    int skip;
    double page_width;  // millimetres
    double page_height;
    int columns;
    int rows;
    double label_width;
    double label_height;
    double left;
    // With left, the margin before the first label. On a4-3x7, seven rows of 38.1 take 266.7 of
    // 297 mm, and half of the remaining 30.3 is 15.15.
    double top;
    // From one label's left edge to the next one's, so it includes the gap: on a4-3x7, 66.04 -
    // 63.5 leaves 2.54 mm between columns. Where labels touch, it equals the width.
    double pitch_across;
    double pitch_down;
    // The skipped labels and the 26 devices, divided by the labels on a page and rounded up: 5 +
    // 26 = 31 on a sheet of 24 makes 2. It must be worked out again if devices_on_sheets changes.
    int pages;  // for the 26 devices of the test
};

// More than the 24 and 21 labels of two of the A4 sheets, so those run on to a second page, yet
// few enough for one page of 40.
constexpr int devices_on_sheets = 26;

// GoogleTest finds this by its name and the argument's type, and uses it to print the parameter;
// without it a failure would show the struct's raw bytes.
void PrintTo(const sheet_case& sheet, std::ostream* out)
{
    *out << sheet.name << " --skip " << sheet.skip;
}

// The skips cover both effects: 5 on a4-3x8 moves the devices along without adding a page, while
// 20 on a4-4x10 makes 46 places and pushes the last six devices on to a second page.
const sheet_case sheet_cases[] = {
    {"a4-3x8", 0, 210, 297, 3, 8, 70, 37, 0, 0.5, 70, 37, 2},
    {"a4-3x8", 5, 210, 297, 3, 8, 70, 37, 0, 0.5, 70, 37, 2},
    {"a4-4x10", 0, 210, 297, 4, 10, 52.5, 29.7, 0, 0, 52.5, 29.7, 1},
    {"a4-4x10", 20, 210, 297, 4, 10, 52.5, 29.7, 0, 0, 52.5, 29.7, 2},
    {"a4-3x7", 0, 210, 297, 3, 7, 63.5, 38.1, 7.21, 15.15, 66.04, 38.1, 2},
    {"50x30", 0, 50, 30, 1, 1, 50, 30, 0, 0, 50, 30, 26},
    {"40x30", 0, 40, 30, 1, 1, 40, 30, 0, 0, 40, 30, 26},
};

// Every label's area on a page of the sheet, across then down.
std::vector<area> label_areas(const sheet_case& sheet)
{
    // The order matters, since codes are read area by area and compared with the register's order.
    // On a4-3x8 the fifth area is row 1, column 1, counted from 0: left 70, top 0.5 + 37 = 37.5.
    std::vector<area> areas;
    for (int row = 0; row < sheet.rows; ++row)
        for (int column = 0; column < sheet.columns; ++column)
            areas.push_back({sheet.left + column * sheet.pitch_across, sheet.top + row * sheet.pitch_down,
                             sheet.label_width, sheet.label_height});
    return areas;
}

// The label area of the page that holds the word's middle, or null.
const area* area_holding(const std::vector<area>& areas, const word_box& word)
{
    // Word boxes are in points and areas in millimetres. The middle decides, so a word that sticks
    // out of its label is still matched to it, and the caller can tell which side it crosses.
    double x = (word.left + word.right) / 2 / points_per_millimetre;
    double y = (word.top + word.bottom) / 2 / points_per_millimetre;
    // Edges count as inside. Where labels touch, a middle exactly on the shared edge goes to the
    // earlier area. The pointer returned points into areas and is valid only as long as that
    // vector is.
    for (const area& a : areas)
        if (x >= a.left && x <= a.left + a.width && y >= a.top && y <= a.top + a.height)
            return &a;
    return nullptr;
}

// Checks that every word pdftotext finds lies wholly inside one label.
void expect_words_inside_labels(const std::string& pdf, const std::vector<area>& areas)
{
    std::vector<word_box> words = words_of(pdf);
    // Without this, a PDF with no text at all would pass, as the loop would check nothing.
    EXPECT_FALSE(words.empty());
    // Allows for rounding in the coordinates and in the conversion from millimetres; at 0.01 point
    // it is far too small to hide a visible overrun.
    constexpr double slack = 0.01;  // points
    for (const word_box& word : words) {
        // One page's areas serve for words of whichever page, because the layout repeats from page
        // to page.
        const area* a = area_holding(areas, word);
        // A fatal failure leaves only this function, before the null pointer is used below; the
        // calling test goes on.
        ASSERT_NE(a, nullptr) << word.text << " on page " << word.page << " lies between labels";
        EXPECT_GE(word.left, a->left * points_per_millimetre - slack) << word.text;
        EXPECT_GE(word.top, a->top * points_per_millimetre - slack) << word.text;
        EXPECT_LE(word.right, (a->left + a->width) * points_per_millimetre + slack) << word.text;
        EXPECT_LE(word.bottom, (a->top + a->height) * points_per_millimetre + slack) << word.text;
    }
}

// Checks that every font the PDF uses is embedded.
void expect_fonts_embedded(const std::string& pdf)
{
    std::istringstream lines(run_shell("pdffonts " + shell_quoted(pdf)).output);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);  // the heading and its rule
    int fonts = 0;
    // Counts the fonts as it reads them, so that an empty table can be told from one whose fonts
    // are all embedded.
    for (; std::getline(lines, line); ++fonts) {
        std::vector<std::string> words;
        std::istringstream split(line);
        for (std::string word; split >> word;)
            words.push_back(word);
        // Guards the subtraction below, which would wrap round on a shorter line because the size
        // is unsigned.
        ASSERT_GE(words.size(), 5u) << line;
        // Counted from the end because a font's type may itself hold spaces, as "CID TrueType"
        // does. The last five words are emb, sub, uni and the two numbers of the object ID, so the
        // fifth from the end is emb.
        EXPECT_EQ(words[words.size() - 5], "yes") << "not embedded: " << line;
    }
    EXPECT_GT(fonts, 0);
}

// Adds nothing of its own; it only carries the sheet to the test below.
class LabelSheets : public ::testing::TestWithParam<sheet_case> {};

// Runs labels once for a sheet, saves the PDF, then checks it from outside: page count and size,
// the code at each label's place, the device names in the text, the words' positions and the
// fonts.
TEST_P(LabelSheets, EveryNumberIsDecodedBackInRegisterOrderAndEveryWordLiesInsideItsLabel)
{
    REQUIRE_TOOLS();
    const sheet_case& sheet = GetParam();
    std::vector<device> devices = lab_devices(devices_on_sheets);
    work_folder folder;
    folder.put_data(register_with(devices));
    std::vector<std::string> arguments = {"--sheet", sheet.name, "--title", "物理学院光学实验室"};
    // Leaves the option out when nothing is skipped, so those cases also test what labels does by
    // default.
    if (sheet.skip > 0)
        arguments.insert(arguments.end(), {"--skip", std::to_string(sheet.skip)});
    session_result made = labels(folder, arguments);
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_EQ(made.errors, "");
    ASSERT_EQ(made.output.rfind("%PDF-", 0), 0u);
    std::string pdf = folder.path + "/labels.pdf";
    // The reading tools take a file, so the bytes from standard output are saved first.
    put_file(folder, "labels.pdf", made.output);

    pdf_facts facts = facts_of(pdf);
    EXPECT_EQ(facts.pages, sheet.pages);
    EXPECT_NEAR(facts.width, sheet.page_width * points_per_millimetre, 0.01);
    EXPECT_NEAR(facts.height, sheet.page_height * points_per_millimetre, 0.01);

    std::vector<area> areas = label_areas(sheet);
    // One entry for each label place, with an empty string where no code is expected; the skipped
    // places come first.
    std::vector<std::string> expected(sheet.skip, "");
    for (const device& d : devices)
        expected.push_back(d.number);
    // Adds the unused places after the last device. For a4-3x8 with 5 skipped, 5 + 26 = 31 entries
    // grow to 2 * 24 = 48, so a stray code on a blank label fails the comparison too.
    expected.resize(static_cast<std::size_t>(sheet.pages) * areas.size(), "");
    std::vector<std::string> decoded;
    // Goes by the pages the PDF really has, not the expected number, so codes on a surplus page
    // show up in the comparison.
    for (int page = 1; page <= facts.pages; ++page)
        for (const std::string& code : codes_on_page(pdf, page, areas, folder.path))
            decoded.push_back(code);
    EXPECT_EQ(decoded, expected);

    std::string text = text_of(pdf);
    for (const device& d : devices)
        EXPECT_NE(text.find(d.name), std::string::npos) << d.name << " not found in:\n" << text;
    expect_words_inside_labels(pdf, areas);
    expect_fonts_embedded(pdf);
}

INSTANTIATE_TEST_SUITE_P(EachSheet, LabelSheets, ::testing::ValuesIn(sheet_cases),
                         [](const ::testing::TestParamInfo<sheet_case>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names and needs them to be unique. The skip tells apart the sheets
                             // listed twice, and hyphens become underscores: "a4_3x8_skip5".
                             std::string name =
                                 std::string(info.param.name) + "_skip" + std::to_string(info.param.skip);
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// ----- Which devices -----------------------------------------------------------------------------

// The numbers decoded from the labels of a single-label sheet, page by page.
std::vector<std::string> numbers_on_single_labels(const work_folder& folder, const std::string& pdf_bytes)
{
    // Leaves the PDF in the folder as labels.pdf, replacing one already there; several tests read
    // its text from that path afterwards, so they must call this first.
    std::string pdf = folder.path + "/labels.pdf";
    put_file(folder, "labels.pdf", pdf_bytes);
    std::vector<std::string> numbers;
    // The one area is the size of the 50x30 sheet; for 40x30 it reaches past the page's right edge
    // and still covers the whole label. at(0) throws if no entry comes back, where [0] would be
    // undefined.
    for (int page = 1; page <= facts_of(pdf).pages; ++page)
        numbers.push_back(codes_on_page(pdf, page, {{0, 0, 50, 30}}, folder.path).at(0));
    return numbers;
}

TEST(Labels, NumbersOrAKindChooseTheDevicesInRegisterOrder)
{
    REQUIRE_TOOLS();
    work_folder folder;
    folder.put_data(register_with(lab_devices(12)));
    struct choice_case {
        std::vector<std::string> arguments;
        std::vector<std::string> numbers;
    };
    // The first case types the numbers out of order and one of them twice: the labels must follow
    // the register and come once each. In the second, the electrical devices are at positions 1,
    // 5, 9 and 11, the last being "b-7".
    const choice_case cases[] = {
        {{"b-7", "设备一", "A000", "设备一"}, {"A000", "设备一", "b-7"}},
        {{"--kind", "电学"}, {"A001", "A005", "A009", "b-7"}},
    };
    for (const choice_case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--sheet", "50x30"});
        session_result made = labels(folder, arguments);
        ASSERT_EQ(made.status, 0) << made.errors;
        EXPECT_EQ(numbers_on_single_labels(folder, made.output), c.numbers) << c.arguments[0];
    }
}

TEST(Labels, NumbersAndTheTitleTypedInGbkAreReadAsTheConsoleTypesThem)
{
    REQUIRE_TOOLS();
    work_folder folder;
    folder.put_data(register_with(lab_devices(12)));
    session_options options;
    options.locale = "C";  // GBK mode: the arguments are GBK bytes
    options.arguments = {"labels", G("喆01"), G("设备一"), "--sheet", "50x30", "--title", G("光学实验室")};
    session_result made = run_in(folder, "", options);
    ASSERT_EQ(made.status, 0) << made.errors;
    // The codes hold UTF-8 although the arguments were GBK, and they come in register order, the
    // reverse of the order typed.
    EXPECT_EQ(numbers_on_single_labels(folder, made.output), (std::vector<std::string>{"设备一", "喆01"}));
    EXPECT_NE(text_of(folder.path + "/labels.pdf").find("光学实验室"), std::string::npos);
}

TEST(Labels, DevicesThatShareANumberAreNamedInAWarningAndEachGetsItsLabel)
{
    REQUIRE_TOOLS();
    work_folder folder;
    // The first and third devices share "A1", and the message counts devices from 1, hence "1、3".
    folder.put_data(register_with({{"A1", "甲", "光学"}, {"B2", "乙", "光学"}, {"A1", "丙", "光学"}}));
    session_result made = labels(folder, {"--sheet", "50x30"});
    // Only a warning: the exit status stays 0 and the PDF is still written, with both labels of
    // the shared number.
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.errors, "labequip: 第 1、3 台设备共用编号“A1”,它们的标签上是同一个编号,扫描时无法区分\n");
    EXPECT_EQ(numbers_on_single_labels(folder, made.output), (std::vector<std::string>{"A1", "B2", "A1"}));
}

// ----- Text that does not fit --------------------------------------------------------------------

TEST(Labels, TextTooLongIsSetSmallerOrCutWithAnEllipsisInsideTheLabel)
{
    REQUIRE_TOOLS();
    work_folder folder;
    // Fields are in the register's order: number, kind, name. The first record is long in Chinese
    // characters; the second uses W, among the widest Latin letters, so text with few bytes is
    // still too wide.
    std::vector<std::vector<std::string>> records = {
        {"设备编号四", "七个汉字的种类", "高速冷冻离心机", "1", "2020-01-01", "否", "", "否", "", ""},
        {"WWWWWWWWW", "WWWWWWWWWWWWWW", "WWWWWWWWWWWWWW", "1", "WWWWWWWWW", "否", "", "否", "", ""},
    };
    folder.put_data(register_of(records));
    const std::string title = "某某大学物理与电子工程学院光学与光电子实验教学中心";
    session_result made = labels(folder, {"--sheet", "40x30", "--title", title});
    ASSERT_EQ(made.status, 0) << made.errors;
    std::string pdf = folder.path + "/labels.pdf";
    put_file(folder, "labels.pdf", made.output);
    expect_words_inside_labels(pdf, {{0, 0, 40, 30}});
    // A line cut short is drawn up to "…", but stays whole in the PDF's text, for a search.
    EXPECT_NE(text_of(pdf).find(title), std::string::npos);
    for (int page = 1; page <= 2; ++page) {
        gray_image label = render_page(pdf, page, 300, folder.path);
        // 40 / 25.4 * 300 is about 472.4 pixels. A wrong scale would put the areas below in the
        // wrong places.
        ASSERT_NEAR(label.width, 472, 1);  // 40 mm at 300 dpi
        // Strips 1.5 mm wide along the top, bottom, left and right, which must stay blank. They
        // catch drawing that spills towards the edge even if the text boxes look right.
        const area edges[] = {{0, 0, 40, 1.5}, {0, 28.5, 40, 1.5}, {0, 0, 1.5, 30}, {38.5, 0, 1.5, 30}};
        for (const area& edge : edges)
            EXPECT_EQ(dark_pixels(label, edge), 0)
                << "page " << page << ", the edge at " << edge.left << ", " << edge.top;
        // The right half of the label inside those strips: 20 + 18.5 = 38.5 and 1.5 + 27 = 28.5.
        // Without it, a blank label would pass the edge checks.
        EXPECT_GT(dark_pixels(label, {20, 1.5, 18.5, 27}), 0) << "no text drawn";
    }
    // However long the text beside it, the code must still be readable and hold the whole number.
    EXPECT_EQ(numbers_on_single_labels(folder, made.output), (std::vector<std::string>{"设备编号四", "WWWWWWWWW"}));
}

// A record of a foreign file: no number, control characters in a field.
TEST(Labels, ADeviceWithoutANumberGetsItsTextAloneAndControlCharactersAreNotDrawn)
{
    REQUIRE_TOOLS();
    work_folder folder;
    folder.put_data(register_of({{"", "显微镜", "无编号的设备", "1", "2020", "否", "", "否", "", ""},
                                 {"A2", "\x1b[2J", "天平", "1", "2021", "否", "", "否", "", ""}}));
    session_result made = labels(folder, {"--sheet", "50x30"});
    ASSERT_EQ(made.status, 0) << made.errors;
    // The empty entry shows that the first label has no code, rather than a code for an empty
    // number.
    EXPECT_EQ(numbers_on_single_labels(folder, made.output), (std::vector<std::string>{"", "A2"}));
    std::string text = text_of(folder.path + "/labels.pdf");
    EXPECT_NE(text.find("无编号的设备"), std::string::npos) << text;
    // The three bytes are U+FFFD, the replacement character, standing where the escape was; the
    // rest of the sequence is ordinary text and stays.
    EXPECT_NE(text.find("\xEF\xBF\xBD[2J"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

// ----- The faults --------------------------------------------------------------------------------

TEST(Labels, NumbersNotInTheRegisterAreListedAndNothingIsWritten)
{
    work_folder folder;
    folder.put_data(register_with(lab_devices(3)));
    // A001 is in the register, which holds A000 to A002, but the two unknown numbers stop the
    // whole run: no PDF is made for the one that was found.
    session_result made = labels(folder, {"A001", "Z9", "设备九", "--output", "labels.pdf"});
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.errors, "labequip: 登记册“设备管理系统.txt”中没有编号为“Z9”、“设备九”的设备,什么也没有写\n");
    EXPECT_FALSE(file_in(folder, "labels.pdf").has_value());
}

TEST(Labels, AnOutputThatIsTheRegisterItselfIsRefused)
{
    work_folder folder;
    std::string data = register_with(lab_devices(3));
    folder.put_data(data);
    session_result made = labels(folder, {"--output", "设备管理系统.txt"});
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.errors, "labequip: 输出文件“设备管理系统.txt”就是登记册本身,未做任何改动\n");
    // Compares the register's bytes with those put there, since a message alone would not prove
    // that it was left untouched.
    EXPECT_EQ(folder.data(), data);
}

TEST(Labels, NoDeviceSelectedIsAFaultAndNothingIsWritten)
{
    work_folder folder;
    folder.put_data(register_with(lab_devices(3)));
    session_result made = labels(folder, {"--kind", "化学"});
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.errors, "labequip: 登记册“设备管理系统.txt”中没有种类为“化学”的设备,什么也没有写\n");
    EXPECT_EQ(made.output, "");
    // The second fault differs from the first: here there is no register at all. The folder must
    // still be empty afterwards, so labels may not create one.
    work_folder empty;
    session_result none = labels(empty, {});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.errors.find("还不存在,没有设备,什么也没有写"), std::string::npos) << none.errors;
    EXPECT_EQ(names_in(empty), std::set<std::string>{});
}

TEST(Labels, CharactersNoInstalledFontHasAreNamedAndNothingIsWritten)
{
    work_folder fonts;
    // A configuration that names no font folder, so fontconfig finds no fonts whatever the machine
    // has installed.
    put_file(fonts, "none.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    const char* latin_only = "/usr/share/fonts/truetype/dejavu";
    // Lists one folder of Latin fonts and keeps fontconfig's cache inside the test's own folder.
    put_file(fonts, "latin.conf",
             std::string("<?xml version=\"1.0\"?>\n<fontconfig><dir>") + latin_only + "</dir><cachedir>" + fonts.path +
                 "/cache</cachedir></fontconfig>\n");
    struct font_case {
        const char* what;
        const char* config;
        std::vector<std::string> named;  // characters the message names
        std::vector<std::string> not_named;
    };
    // With no fonts even the "A" of "A1" must be named. With Latin fonts only the Chinese
    // characters may be, so U+0041 must not appear.
    const font_case cases[] = {
        {"no font at all", "none.conf", {"“A”(U+0041)", "“设”(U+8BBE)"}, {}},
        {"Latin fonts only", "latin.conf", {"“设”(U+8BBE)", "“喆”(U+5586)"}, {"U+0041"}},
    };
    work_folder folder;
    folder.put_data(register_with({{"A1", "设备", "光学"}, {"喆01", "天平", "衡器"}}));
    for (const font_case& c : cases) {
        // Passes over this case alone instead of skipping the test, because the case without fonts
        // needs nothing installed.
        if (std::string(c.config) == "latin.conf" && run_shell(std::string("test -d ") + latin_only).status != 0) {
            std::printf("not tried, %s: %s is not installed (fonts-dejavu-core)\n", c.what, latin_only);
            continue;
        }
        session_result made = labels(folder, {}, {"FONTCONFIG_FILE=" + fonts.path + "/" + c.config});
        EXPECT_EQ(made.status, 1) << c.what;
        EXPECT_EQ(made.output, "") << c.what;
        EXPECT_EQ(made.errors.rfind("labequip: 已安装的字体中没有标签上的这些字符: ", 0), 0u) << made.errors;
        for (const std::string& character : c.named)
            EXPECT_NE(made.errors.find(character), std::string::npos) << c.what << ": " << made.errors;
        for (const std::string& character : c.not_named)
            EXPECT_EQ(made.errors.find(character), std::string::npos) << c.what << ": " << made.errors;
        EXPECT_NE(made.errors.find("apt-get install fonts-noto-cjk,什么也没有写\n"), std::string::npos) << made.errors;
    }
}

TEST(Labels, ATerminalIsRefusedAsStandardOutput)
{
    if (run_shell("command -v script > /dev/null 2>&1").status != 0)
        GTEST_SKIP() << "not tried: script is not installed (apt-get install bsdutils)";
    work_folder folder;
    folder.put_data(register_with(lab_devices(3)));
    // script runs the command with a terminal of its own as standard output, and exits with its status.
    std::string command = "cd " + shell_quoted(folder.path) + " && LC_ALL=C.UTF-8 script -qec " +
                          shell_quoted(std::string(LABEQUIP_BINARY) + " labels") + " /dev/null";
    // The terminal carries both of the program's streams, so its message arrives in script's
    // output; the redirection adds what script or the shell itself reports.
    command_output run = run_shell(command + " 2>&1");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("labequip: 标签是 PDF 文件,不能写到终端"), std::string::npos) << run.output;
    // The refusal has to come before any PDF bytes reach the terminal.
    EXPECT_EQ(run.output.find("%PDF"), std::string::npos);
}

TEST(Labels, UsageErrorsSayWhatIsWrong)
{
    work_folder folder;
    struct usage_case {
        std::vector<std::string> arguments;
        std::string problem;
    };
    // The largest skip is one less than the labels on a page, so that one place is left: 39 of 40,
    // and 0 on a single-label sheet. The overlong number has seven Chinese characters, 14 bytes in
    // GBK against the limit of 9.
    const usage_case cases[] = {
        {{"A1", "--kind", "光学"}, "labequip: labels 的设备编号和 --kind 只能选一个\n"},
        {{"--sheet", "a5"}, "labequip: 选项 --sheet 的值“a5”不是已知的标签纸,--sheet help 列出可用的标签纸\n"},
        {{"--skip", "40", "--sheet", "a4-4x10"},
         "labequip: --skip 的值 40 太大:标签纸“a4-4x10”每页只有 40 个标签,--skip 最多 39\n"},
        {{"--sheet", "50x30", "--skip", "1"},
         "labequip: --skip 的值 1 太大:标签纸“50x30”每页只有 1 个标签,--skip 最多 0\n"},
        {{"--skip", "-1"}, "labequip: 选项 --skip 的值“-1”不是标签的个数(0 或正整数)\n"},
        {{"设备编号太长了"}, "labequip: 设备编号“设备编号太长了”太长,最多 9 字节(GBK)\n"},
        {{"--title", "a\tb"}, "labequip: 选项 --title 的值“a\\tb”含有控制字符\n"},
    };
    for (const usage_case& c : cases) {
        session_result made = labels(folder, c.arguments);
        EXPECT_EQ(made.status, 2) << c.problem;
        // Compares only what precedes the usage text. If that text is absent, find gives npos and
        // the whole message is compared.
        EXPECT_EQ(made.errors.substr(0, made.errors.find("用法:")), c.problem);
        EXPECT_EQ(made.output, "");
    }
    session_result listed = labels(folder, {"--sheet", "help"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.output.find("  a4-4x10   标签 52.5 × 29.7 毫米,纸张 210 × 297 毫米"), std::string::npos)
        << listed.output;
    // The folder never had a register, so these faults and the list of sheets are answered without
    // one, and none of the runs leaves a file behind.
    EXPECT_EQ(names_in(folder), std::set<std::string>{});
}

}  // namespace
