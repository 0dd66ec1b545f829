// The language files laid out beside the program: every caption key present
// under every name the program may ask for.

#include "settings/IniFile.h"
#include "tests/support/TextFiles.h"
#include "ui/texts/LanguageText.h"

#include <gtest/gtest.h>

using namespace zdtest;

TEST(LanguageFiles, EveryLaidOutFileHoldsAllCaptions)
{
    // Each language is laid out under two names, with and without .ini. Both must match the same
    // source file byte for byte.
    const struct Case {
        const char *name;
        const char *source;
        std::u16string pauseCaption;
    } cases[] = {
        {"english.ini", "english.ini", u"Pause"},
        {"english", "english.ini", u"Pause"},
        {"chinese.ini", "chinese.ini", u"\u6682\u505C"},
        {"chinese", "chinese.ini", u"\u6682\u505C"},
    };
    for (const Case &c : cases) {
        const std::string path = std::string(ZD_LANG_DIR) + "/" + c.name;
        EXPECT_EQ(ReadBytes(path), ReadBytes(std::string(ZD_LANG_SOURCE_DIR) + "/" + c.source)) << c.name;
        const zd::IniFile ini(path);
        // The empty default makes a missing key and an empty caption fail alike.
        for (const zd::ui::CaptionKey &caption : zd::ui::kCaptions)
            EXPECT_FALSE(ini.readString(u"player", caption.key, u"").empty()) << c.name;
        // One caption is compared with its exact text, which a file read in the wrong encoding
        // would fail even though its captions are not empty.
        EXPECT_EQ(ini.readString(u"player", u"btnPlay_pause.Caption", u""), c.pauseCaption) << c.name;
    }
}
