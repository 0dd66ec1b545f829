// The start-up sequence of the first show, the interface language files and
// the file-type registration, each against a program folder and desktop
// folders of the test's own.

#include "tests/ui/UiTestSupport.h"

#include "settings/IniFile.h"
#include "settings/inifunc.h"
#include "ui/commands/ErrorBox.h"
#include "ui/window/FileType.h"
#include "ui/texts/LanguageText.h"

#include <QAction>
#include <QMenuBar>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>

#include <sys/stat.h>

using namespace zdtest;
using zdtest::TempFile;

namespace {

// A language file whose every caption is `tag` + the key's first word.
QString LanguageText(const QString &tag, const QStringList &skip = {})
{
    QString text = QStringLiteral("; test captions\n[player]\n");
    for (const zd::ui::CaptionKey &caption : zd::ui::kCaptions) {
        const std::u16string_view key = caption.key;
        const QString k = QString::fromUtf16(key.data(), key.size());
        if (!skip.contains(k))
            text += k + u'=' + tag + k.section(u'.', 0, 0) + u'\n';
    }
    return text;
}

const std::map<QString, QString> kBuiltIn = {
    {"file1", "File"},  {"Open", "Open"},         {"Play1", "Play"},          {"exit", "Exit"},
    {"Language", "Language"}, {"Help", "Help"},   {"About", "About"},         {"btnOpen", "Open"},
    {"btnPlay_play", "Play"}, {"btnPlay_pause", "Pause"}, {"lbSpeed", "Speed"}, {"btnPlay", "Play"}};

// The eleven captions as the window shows them (the Play button's twice: the
// field and what the button shows now).
std::map<QString, QString> Captions(const TFrmPlayer &w)
{
    return {{"file1", V(w).file1->title()},         {"Open", V(w).Open->text()},
            {"Play1", V(w).Play1->text()},          {"exit", V(w).exit->text()},
            {"Language", V(w).Language->title()},   {"Help", V(w).Help->title()},
            {"About", V(w).About->text()},          {"btnOpen", V(w).btnOpen->text()},
            {"btnPlay_play", w.PlayCaption},     {"btnPlay_pause", w.PauseCaption},
            {"lbSpeed", V(w).lbSpeed->text()},      {"btnPlay", V(w).btnPlay->text()}};
}

// A program folder with lang/, and XDG folders whose paths hold the characters
// that need quoting in a desktop entry.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        program = root.filePath(QStringLiteral("prog dir")) + u'/';
        QDir().mkpath(program + QStringLiteral("lang"));
        inifunc::SetBasePath(QFile::encodeName(program).toStdString());
        const QString odd = root.filePath(QStringLiteral("home \"q\" $HOME 100% `x`"));
        dataHome = odd + QStringLiteral("/data");
        configHome = odd + QStringLiteral("/config");
        savedData = qgetenv("XDG_DATA_HOME");
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
    }

    void TearDown() override
    {
        inifunc::SetBasePath(savedProgramFolder);
        qputenv("XDG_DATA_HOME", savedData);
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }

    void Lang(const QString &name, const QString &text) { WriteText(program + QStringLiteral("lang/") + name, text); }
    void Config(const QString &text) { WriteText(program + QStringLiteral("config.ini"), text); }
    QString ConfigLanguage()
    {
        return QString::fromStdU16String(zd::IniFile(QFile::encodeName(program + "config.ini").toStdString())
                                              .readString(u"language", u"name", u"<none>"));
    }

    std::unique_ptr<TFrmPlayer> Start(const QStringList &extraArgs = {})
    {
        auto w = std::make_unique<TFrmPlayer>();
        Patient(*w);
        w->setStartOptions({.arguments = QStringList{QStringLiteral("zoduduzo")} + extraArgs});
        w->show();
        QCoreApplication::processEvents();
        return w;
    }

    QTemporaryDir root;
    QString program, dataHome, configHome;
    QByteArray savedData, savedConfig;
    const std::string savedProgramFolder = inifunc::ProgramFolder();
    ErrorLog errors;
};

} // namespace

// Which file the first show applies: english.ini without config.ini, the
// named file otherwise, and the built-in English captions for a name with no
// file.
TEST_F(StartupTest, LanguageOfTheFirstShow)
{
    Lang(QStringLiteral("english.ini"), LanguageText(QStringLiteral("E-")));
    Lang(QStringLiteral("other.ini"), LanguageText(QStringLiteral("O-")));
    struct Case {
        const char *config;
        const char *tag; // nullptr: the built-in captions
        const char *languageFile;
    };
    const Case cases[] = {
        {nullptr, "E-", "english.ini"},
        {"[language]\nname=other.ini\n", "O-", "other.ini"},
        {"[Language]\n  NAME = \"other.ini\"  \n", "O-", "other.ini"},
        {"[language]\nname=missing.ini\n", nullptr, "missing.ini"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config ? c.config : "no config.ini");
        QFile::remove(program + QStringLiteral("config.ini"));
        if (c.config)
            Config(QString::fromLatin1(c.config));
        auto w = Start();
        EXPECT_EQ(w->LanguageFile, c.languageFile);
        for (const auto &[key, shown] : Captions(*w)) {
            const QString want = c.tag ? QString::fromLatin1(c.tag) + (key == "btnPlay" ? "btnPlay_play" : key)
                                       : kBuiltIn.at(key);
            EXPECT_EQ(shown, want) << key.toStdString();
        }
        EXPECT_EQ(w->windowTitle(), QStringLiteral("ZoDuduzo"));
        EXPECT_EQ(w->centralWidget()->size(), QSize(632, 404)) << "the captions leave the layout alone";
        EXPECT_FALSE(w->playback().loaded());
        w->close();
    }
    EXPECT_TRUE(errors.texts.isEmpty());
}

// The order of the sequence: captions first, then the registration, then the
// command-line file, then Play. A broken frame 0 ends the sequence after the
// registration: one error once the window is open, and nothing plays.
TEST_F(StartupTest, SequenceOrder)
{
    Lang(QStringLiteral("english.ini"), LanguageText(QStringLiteral("E-")));
    TempFile clip(SolidClip({kRed, kGreen}, 1));
    {
        auto w = Start({QString::fromStdString(clip.path())});
        EXPECT_TRUE(w->playback().playing());
        EXPECT_TRUE(V(*w).Play1->isChecked());
        EXPECT_EQ(V(*w).btnPlay->text(), QStringLiteral("E-btnPlay_pause"));
        EXPECT_TRUE(QFile::exists(configHome + QStringLiteral("/mimeapps.list")));
        EXPECT_TRUE(ReaderHolds(clip.path()));
        w->close();
    }
    QDir(dataHome).removeRecursively();
    QDir(configHome).removeRecursively();

    zdtest::Container broken;
    broken.rate = 1;
    broken.addFrame(zdtest::Bytes{0, 1, 2});
    TempFile bad(broken.build());
    auto w = Start({QString::fromStdString(bad.path())});
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_EQ(errors.texts[0], QStringLiteral("JPEG error #53."));
    EXPECT_EQ(V(*w).btnOpen->text(), QStringLiteral("E-btnOpen"));
    EXPECT_TRUE(QFile::exists(configHome + QStringLiteral("/mimeapps.list")));
    EXPECT_FALSE(w->playback().playing());
    EXPECT_FALSE(ReaderHolds(bad.path()));
}

// The Play button follows the captions of the language applied last: empty
// while playing when the file's pause caption is empty, and a new pause
// caption at once when a language is applied during playback.
TEST_F(StartupTest, PlayCaptionsFollowTheLanguage)
{
    Lang(QStringLiteral("english.ini"), LanguageText(QStringLiteral("E-"), {"btnPlay_pause.Caption"}) +
                                            QStringLiteral("btnPlay_pause.Caption=\n"));
    Lang(QStringLiteral("second.ini"), LanguageText(QStringLiteral("S-")));
    TempFile clip(SolidClip({kRed, kGreen}, 1));
    auto w = Start({QString::fromStdString(clip.path())});
    ASSERT_TRUE(w->playback().playing());
    EXPECT_EQ(V(*w).btnPlay->text(), QString());
    w->ApplyLanguage("second.ini");
    EXPECT_EQ(V(*w).btnPlay->text(), QStringLiteral("S-btnPlay_pause"));
    V(*w).btnPlay->click();
    EXPECT_EQ(V(*w).btnPlay->text(), QStringLiteral("S-btnPlay_play"));
}

// The switches store the name in config.ini and apply it at once: the fixed
// ones the bare word (a file without extension), langClick the menu item's
// hint. Other lines of config.ini stay.
TEST_F(StartupTest, LanguageSwitches)
{
    Lang(QStringLiteral("english.ini"), LanguageText(QStringLiteral("E-")));
    Lang(QStringLiteral("english"), LanguageText(QStringLiteral("bare-E-")));
    Lang(QStringLiteral("chinese"), LanguageText(QStringLiteral("bare-C-")));
    Lang(QStringLiteral("hint.ini"), LanguageText(QStringLiteral("H-")));
    Config(QStringLiteral("[system]\nurl=00AA\n"));
    auto w = Start();

    w->EnglishClick();
    EXPECT_EQ(ConfigLanguage(), QStringLiteral("english"));
    EXPECT_EQ(w->LanguageFile, "english");
    EXPECT_EQ(V(*w).btnOpen->text(), QStringLiteral("bare-E-btnOpen"));
    w->ChineseClick();
    EXPECT_EQ(ConfigLanguage(), QStringLiteral("chinese"));
    EXPECT_EQ(w->LanguageFile, "chinese");
    EXPECT_EQ(V(*w).file1->title(), QStringLiteral("bare-C-file1"));

    QAction item(QStringLiteral("Hint"));
    item.setStatusTip(QStringLiteral("hint.ini"));
    w->langClick(&item);
    EXPECT_EQ(ConfigLanguage(), QStringLiteral("hint.ini"));
    EXPECT_EQ(w->LanguageFile, "chinese") << "langClick leaves the name read at start-up";
    EXPECT_EQ(V(*w).lbSpeed->text(), QStringLiteral("H-lbSpeed"));

    // No name: no file, so the built-in captions.
    item.setStatusTip(QString());
    w->langClick(&item);
    EXPECT_EQ(ConfigLanguage(), QString());
    EXPECT_EQ(V(*w).Open->text(), QStringLiteral("Open"));

    // A sender that is no menu item fails before anything is written.
    QObject notAnItem;
    zd::ui::Guarded([&] { w->langClick(&notAnItem); });
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_EQ(errors.texts[0], QStringLiteral("Invalid class typecast."));
    EXPECT_EQ(ConfigLanguage(), QString());
    EXPECT_TRUE(ReadText(program + QStringLiteral("config.ini")).contains(QStringLiteral("url=00AA")));
}

// A missing key leaves its built-in caption and a key present with an empty
// value stays empty; the menu bar takes the height its captions need, in any
// script, and the client area keeps its size.
TEST_F(StartupTest, MissingCaptionsFallBackAndTheMenuBarFitsItsCaptions)
{
    Lang(QStringLiteral("english.ini"), QStringLiteral("[player]\nfile1.Caption=\nOpen.Caption=Öffnen\n"));
    Lang(QStringLiteral("tall.ini"),
         QStringLiteral("[player]\nfile1.Caption=文件\nexit.Caption=退出\nOpen.Caption=打开\n"));
    auto w = Start();
    EXPECT_EQ(V(*w).file1->title(), QString());
    EXPECT_EQ(V(*w).Open->text(), QStringLiteral("Öffnen"));
    EXPECT_EQ(V(*w).exit->text(), QStringLiteral("Exit"));
    EXPECT_EQ(V(*w).lbSpeed->text(), QStringLiteral("Speed"));

    w->ApplyLanguage("tall.ini");
    QCoreApplication::processEvents();
    // Every visible menu sits on the bar: nothing goes to the overflow button.
    const int height = V(*w).MainMenu1->height();
    EXPECT_GE(height, V(*w).MainMenu1->sizeHint().height());
    EXPECT_GE(height, V(*w).MainMenu1->actionGeometry(V(*w).file1->menuAction()).height());
    EXPECT_FALSE(V(*w).MainMenu1->actionGeometry(V(*w).file1->menuAction()).isEmpty());
    EXPECT_EQ(w->centralWidget()->size(), QSize(632, 404));
    EXPECT_EQ(w->minimumHeight(), 404 + height);
    EXPECT_EQ(w->maximumHeight(), 652 + height);

    // Playing leaves it where it is.
    TempFile clip(SolidClip({kRed, kGreen}, 1));
    w->run(zd::ui::MakeText(zd::ui::CommandId::OpenFile, QString::fromStdString(clip.path())));
    V(*w).btnPlay->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(V(*w).MainMenu1->height(), height);
    EXPECT_EQ(w->centralWidget()->size(), QSize(632, 404));
    w->close();
}

// Where the program folder's config.ini cannot be written, the switches write
// the user's own file, which is read first; a writable program folder is used
// alone, exactly as before.
TEST_F(StartupTest, SettingsGoToTheUserWhereTheProgramFolderIsReadOnly)
{
    Lang(QStringLiteral("english"), LanguageText(QStringLiteral("E-")));
    Lang(QStringLiteral("chinese"), LanguageText(QStringLiteral("C-")));
    Config(QStringLiteral("[language]\nname=english\n[system]\nurl=00AA\n"));
    const QString userFile = configHome + QStringLiteral("/zoduduzo/config.ini");
    EXPECT_EQ(QString::fromStdString(inifunc::UserSettingsFilePath()), userFile);

    inifunc::SetProgramSettingsWritableForTests(false);
    {
        auto w = Start();
        EXPECT_EQ(V(*w).btnOpen->text(), QStringLiteral("E-btnOpen")) << "the program folder's name, read through";
        w->ChineseClick();
        EXPECT_TRUE(errors.texts.isEmpty());
        EXPECT_EQ(V(*w).btnOpen->text(), QStringLiteral("C-btnOpen"));
        EXPECT_EQ(ConfigLanguage(), QStringLiteral("english")) << "the program folder's file is left alone";
        EXPECT_TRUE(ReadText(userFile).contains(QStringLiteral("name=chinese")));
        w->close();
    }
    {
        // The next start reads the user's choice first, and what the user's
        // file lacks from the program folder.
        auto w = Start();
        EXPECT_EQ(w->LanguageFile, "chinese");
        EXPECT_EQ(inifunc::ReadIniString("system", "url", ""), "00AA");
        w->close();
    }
    inifunc::SetProgramSettingsWritableForTests(std::nullopt);
    QFile::remove(userFile);
    {
        auto w = Start();
        w->ChineseClick();
        EXPECT_EQ(ConfigLanguage(), QStringLiteral("chinese"));
        EXPECT_FALSE(QFile::exists(userFile));
        w->close();
    }
}

// A registration that cannot be written is dropped without a word, and
// start-up goes on to play the command-line file.
TEST_F(StartupTest, UnwritableRegistrationIsSilent)
{
    WriteText(root.filePath(QStringLiteral("plain-file")), QStringLiteral("x"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("plain-file/config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("plain-file/data"))));
    EXPECT_FALSE(zd::ui::RegisterKqcFileType(QStringLiteral("/opt/zoduduzo/zoduduzo"), false));
    TempFile clip(SolidClip({kRed, kGreen}, 1));
    auto w = Start({QString::fromStdString(clip.path())});
    EXPECT_TRUE(w->playback().playing());
    EXPECT_TRUE(errors.texts.isEmpty());
}
