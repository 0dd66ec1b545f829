#include "runtime/ShortString.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace zd;

TEST(ShortString, CutsTo255Bytes)
{
    const struct {
        std::size_t in, out;
    } cases[] = {{0, 0}, {255, 255}, {256, 255}, {300, 255}};
    for (const auto &c : cases)
        EXPECT_EQ(ShortString(std::string(c.in, 'a')).size(), c.out) << c.in;
}

TEST(ShortString, WideCutCountsCodeUnitsThenBytes)
{
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    // 200 CJK characters are 600 bytes of UTF-8; the cut keeps 255 bytes, which
    // splits the 86th character, as a cut inside a multi-byte set may.
    const std::u16string cjk(200, u'\u4E2D');
    EXPECT_EQ(ShortStringFromWide(cjk).size(), 255u);
    // 300 ASCII code units: only the first 255 are converted.
    EXPECT_EQ(ShortStringFromWide(std::u16string(300, u'x')), std::string(255, 'x'));
    std::setlocale(LC_CTYPE, "C");
}

TEST(ShortString, UnrepresentableCharactersBecomeQuestionMarks)
{
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_EQ(ToLocal8Bit(u"a\u4E2Db"), std::optional<std::string>("a?b"));
}

TEST(Utf8, RoundTripAndInvalidSequences)
{
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"plain", u"plain"},
        {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
        {"\xF0\x9F\x8E\xAC", u"\U0001F3AC"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    }
    // A stray continuation byte, a truncated sequence and an overlong form.
    EXPECT_EQ(Utf8ToUtf16("a\x80" "b"), u"a\uFFFDb");
    EXPECT_EQ(Utf8ToUtf16("\xE4\xB8"), u"\uFFFD\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
}
