// The default error box: its caption, its text, and the guard around handlers.

#include "tests/ui/UiTestSupport.h"

#include "runtime/Exceptions.h"
#include "ui/commands/ErrorBox.h"

#include <stdexcept>

using namespace zdtest;

// The title is the file name without its folder, cut at the first dot, with everything after the
// first letter in lower case. PLAYER.BIN.OLD gives Player, and a dot in a folder name, as in
// /a.b/tool, cuts nothing.
TEST(ErrorBox, TitleFromProgramFile)
{
    struct Case {
        const char *file, *title;
    };
    const Case cases[] = {
        {"/usr/bin/zoduduzo", "zoduduzo"}, {"/opt/ZoDuduzo.exe", "Zoduduzo"}, {"PLAYER.BIN.OLD", "Player"},
        {"/a.b/tool", "tool"},              {".hidden", ""},                   {"x", "x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zd::ui::ApplicationTitleFor(QString::fromLatin1(c.file)), QString::fromLatin1(c.title)) << c.file;
}

TEST(ErrorBox, PeriodOnlyAfterCharactersSortingAfterIt)
{
    struct Case {
        const char *message, *shown;
    };
    // The last character alone decides: '/' directly follows '.' in ASCII and gets a period, '-'
    // directly precedes it and gets none. An empty message stays empty.
    const Case cases[] = {
        {"Stream read error", "Stream read error."},
        {"JPEG error #53", "JPEG error #53."},
        {"Already done.", "Already done."},
        {"Why?", "Why?."},          // '?' sorts after '.'
        {"Stop!", "Stop!"},         // '!' sorts before it
        {"range 1-", "range 1-"},   // '-' sorts before it
        {"path/", "path/."},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zd::ui::ErrorBoxText(QString::fromLatin1(c.message)), QString::fromLatin1(c.shown)) << c.message;
    // A letter outside ASCII sorts after '.' too. It is kept out of the table because fromLatin1
    // would misread its bytes in a UTF-8 source.
    EXPECT_EQ(zd::ui::ErrorBoxText(QStringLiteral("Fehler ä")), QStringLiteral("Fehler ä."));
}

// Whatever a handler throws ends there and becomes one box under the title.
TEST(ErrorBox, GuardShowsEveryKindOfError)
{
    ErrorLog log;
    zd::ui::Guarded([] { throw zd::EReadError(zd::kStreamReadError); });
    zd::ui::Guarded([] { throw std::runtime_error("plain failure"); });
    // An int has no message to show, so further down its text is only required not to be empty.
    zd::ui::Guarded([] { throw 42; });
    bool ran = false;
    zd::ui::Guarded([&ran] { ran = true; });
    EXPECT_TRUE(ran);
    // Three boxes for four calls: the handler that returned normally added none. ASSERT stops here
    // on a wrong count, before the list is indexed.
    ASSERT_EQ(log.texts.size(), 3);
    EXPECT_EQ(log.texts[0], QStringLiteral("Stream read error."));
    EXPECT_EQ(log.texts[1], QStringLiteral("plain failure."));
    EXPECT_FALSE(log.texts[2].isEmpty());
    for (const QString &title : log.titles)
        EXPECT_EQ(title, zd::ui::ApplicationTitle());
    // The loop above compares against ApplicationTitle itself, so its value is pinned here once.
    EXPECT_EQ(zd::ui::ApplicationTitle(), QStringLiteral("ui_tests"));
}
