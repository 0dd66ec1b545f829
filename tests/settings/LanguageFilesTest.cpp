// The language files laid out beside the program: every caption key present
// under every name the program may ask for.

#include "settings/IniFile.h"
#include "TextFiles.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

using namespace zdtest;

// Each language is asked for with and without the .ini ending, and both names must hold the bytes
// of the same source file.
TEST(LanguageFiles, EveryLaidOutFileHoldsAllCaptions)
{
    const char16_t *keys[] = {
        u"file1.Caption",    u"Open.Caption",         u"Play1.Caption",         u"exit.Caption",
        u"Language.Caption", u"Help.Caption",         u"About.Caption",         u"btnOpen.Caption",
        u"btnPlay_play.Caption", u"btnPlay_pause.Caption", u"lbSpeed.Caption",
    };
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
        // With an empty default, a missing key and a key stored empty both come back as "" and
        // fail.
        for (const char16_t *key : keys)
            EXPECT_FALSE(ini.readString(u"player", key, u"").empty()) << c.name;
        // The keys are the same in every language, so this caption is what tells them apart. The
        // Chinese one also shows that the file's UTF-8 is decoded correctly.
        EXPECT_EQ(ini.readString(u"player", u"btnPlay_pause.Caption", u""), c.pauseCaption) << c.name;
    }
}
