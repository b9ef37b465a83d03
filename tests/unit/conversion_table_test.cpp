// The tables a converting console is shown from, against iconv and wcwidth themselves, over the
// whole code space: every single byte and every pair of bytes.
#include "text/gbk_characters.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cwchar>
#include <iconv.h>
#include <locale.h>
#include <string>

namespace {

const std::string replacement = "\xEF\xBF\xBD";

// What iconv makes of GBK bytes, with U+FFFD for each byte it refuses (and a character cut off
// at the end): the conversion the tables stand in for.
std::string iconv_utf8(const std::string& gbk)
{
    iconv_t converter = iconv_open("UTF-8", "GBK");
    std::string out;
    char* from = const_cast<char*>(gbk.data());
    size_t from_left = gbk.size();
    while (from_left > 0) {
        char buffer[64];
        char* to = buffer;
        size_t to_left = sizeof buffer;
        size_t done = iconv(converter, &from, &from_left, &to, &to_left);
        out.append(buffer, static_cast<size_t>(to - buffer));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            out += replacement;
            ++from;
            --from_left;
        }
    }
    iconv_close(converter);
    return out;
}

// The code point of text that is one UTF-8 character, or -1.
long only_character(const std::string& utf8)
{
    std::mbstate_t state{};
    wchar_t character;
    size_t length = std::mbrtowc(&character, utf8.data(), utf8.size(), &state);
    return length == utf8.size() ? static_cast<long>(character) : -1;
}

bool is_control(long c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

TEST(ConversionTable, AgreesWithIconvAndWcwidthOnEveryByteAndEveryPair)
{
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    ASSERT_NE(utf8, static_cast<locale_t>(0));
    locale_t before = uselocale(utf8);
    int characters = 0;
    int differences = 0;
    for (int length = 1; length <= 2; ++length) {
        for (int code = 0; code < (length == 1 ? 256 : 65536); ++code) {
            std::string gbk = length == 1 ? std::string(1, static_cast<char>(code))
                                          : std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
            std::string expected = iconv_utf8(gbk);
            std::string converted;
            append_as_utf8(converted, gbk);
            // One character of these bytes: its length, width, and whether it is shown as it is.
            long character = expected.find(replacement) == std::string::npos ? only_character(expected) : -1;
            bool one_character = character >= 0 && (length == 1 || static_cast<unsigned char>(gbk[0]) >= 0x80);
            std::string kept;
            shown_text shown = showable_text(gbk, '?', kept);
            bool agrees = converted == expected;
            if (one_character) {
                ++characters;
                bool control = is_control(character);
                int width = control ? 1 : std::max(wcwidth(static_cast<wchar_t>(character)), 0);
                agrees = agrees && gbk_character_length(gbk) == gbk.size() && display_width(gbk) == width &&
                         shown.text == (control ? std::string("?") : gbk) && shown.width == width;
            }
            if (!agrees && ++differences <= 10)
                ADD_FAILURE() << "code " << std::hex << code << " (" << length << " bytes): table gives "
                              << testing::PrintToString(converted) << ", iconv " << testing::PrintToString(expected);
        }
    }
    uselocale(before);
    freelocale(utf8);
    EXPECT_EQ(differences, 0);
    // GBK's 21,886 characters and the 128 of ASCII, each noted in the tables.
    EXPECT_GT(characters, 20000);
}

struct unshowable_case {
    const char* name;
    std::string stored;
    std::string shown;  // with '?' for the mark
};

void PrintTo(const unshowable_case& c, std::ostream* out)
{
    *out << c.name;
}

class Unshowable : public ::testing::TestWithParam<unshowable_case> {};

TEST_P(Unshowable, IsReplacedByOneMarkEach)
{
    std::string kept;
    shown_text shown = showable_text(GetParam().stored, '?', kept);
    EXPECT_EQ(std::string(shown.text), GetParam().shown);
    EXPECT_EQ(shown.width, display_width(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Unshowable,
    ::testing::Values(unshowable_case{"Escape", "a\x1b[31mb", "a?[31mb"},
                      unshowable_case{"Delete",
                                      "\x7f"
                                      "x",
                                      "?x"},
                      unshowable_case{"Bell", "\x07", "?"}, unshowable_case{"LoneLeadByte", "\x81", "?"},
                      unshowable_case{"LeadByteBeforeABlank", "\x81 1", "? 1"},
                      unshowable_case{"ByteNoGbkHas", "\xFF\xA1\xA1", "?\xA1\xA1"},
                      unshowable_case{"PlainText", "\xCA\xBE\xB2\xA8\xC6\xF7 1", "\xCA\xBE\xB2\xA8\xC6\xF7 1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
