// The settings store: short strings in and out, config.ini in BasePath, the
// error a failed write raises, and where an installed copy keeps its settings.

#include "settings/inifunc.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TextFiles.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

using namespace zdtest;

namespace {

class Inifunc : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
        inifunc::SetBasePath(m_dir.path() + "/");
    }
    void TearDown() override
    {
        std::setlocale(LC_CTYPE, "C");
        inifunc::SetBasePath("");
    }
    std::string configPath() const { return m_dir / "config.ini"; }

    ScratchFolder m_dir;
};

} // namespace

TEST_F(Inifunc, MissingFileGivesTheDefaults)
{
    EXPECT_EQ(inifunc::ReadIniString("language", "name", "english.ini"), "english.ini");
    EXPECT_EQ(inifunc::ReadIniString("system", "url", ""), "");
}

TEST_F(Inifunc, WriteCreatesTheSectionAndReadsBack)
{
    WriteBytes(configPath(), "[system]\nurl=0A1B\n");
    inifunc::WriteIniString("language", "name", "english");
    EXPECT_EQ(inifunc::ReadIniString("language", "name", "english.ini"), "english");
    EXPECT_EQ(ReadBytes(configPath()), "[system]\nurl=0A1B\n\n[language]\nname=english\n");

    inifunc::WriteIniString("language", "name", "chinese");
    EXPECT_EQ(inifunc::ReadIniString("language", "name", "english.ini"), "chinese");
    // An empty value keeps the key, so the default no longer applies.
    inifunc::WriteIniString("language", "name", "");
    EXPECT_EQ(inifunc::ReadIniString("language", "name", "english.ini"), "");
    EXPECT_EQ(inifunc::ReadIniString("system", "url", ""), "0A1B");
}

TEST_F(Inifunc, ValuesComeBackAsShortStrings)
{
    std::string cjk200;
    for (int i = 0; i < 200; ++i)
        cjk200 += "\xE4\xB8\xAD";
    const struct Case {
        const char *what;
        const char *locale;
        std::string stored;
        std::string expected;
    } cases[] = {
        {"300 single-byte characters", "C.UTF-8", std::string(300, 'a'), std::string(255, 'a')},
        // 255 code units of three bytes each make 765 bytes; the first 255 remain.
        {"200 multi-byte characters", "C.UTF-8", cjk200, cjk200.substr(0, 255)},
        {"a character the locale lacks", "C", "a\xE4\xB8\xAD" "b", "a?b"},
    };
    for (const Case &c : cases) {
        ASSERT_NE(std::setlocale(LC_CTYPE, c.locale), nullptr);
        WriteBytes(configPath(), "[s]\nk=" + c.stored + "\n");
        EXPECT_EQ(inifunc::ReadIniString("s", "k", ""), c.expected) << c.what;
    }
}

TEST_F(Inifunc, AFailedWriteRaisesWithTheFullPath)
{
    WriteBytes(m_dir / "plain", "x");
    const std::string folders[] = {
        m_dir / "plain" + "/", // the folder is a file
        m_dir / "absent" + "/",
        "/proc/",
        // A folder path cut to 255 bytes, as SetBasePath stores it.
        "/" + std::string(300, 'a'),
    };
    for (const std::string &folder : folders) {
        inifunc::SetBasePath(folder);
        const std::string expected = "Unable to write to " + folder.substr(0, 255) + "config.ini";
        try {
            inifunc::WriteIniString("language", "name", "english");
            ADD_FAILURE() << "no error for " << folder;
        } catch (const zd::EIniFileException &e) {
            EXPECT_EQ(e.message(), expected);
            EXPECT_NE(dynamic_cast<const zd::Exception *>(&e), nullptr);
        }
    }
    EXPECT_EQ(inifunc::BasePath().size(), 255u);
    // The windows find lang/ and background/ in the folder as given.
    EXPECT_EQ(inifunc::ProgramFolder(), folders[3]);
}

// An installed copy (the install step's marker beside config.ini) keeps its
// program folder exactly as shipped even when the superuser runs it, as the
// tests do here: a write goes to the user's own file, which is read first, and
// what it lacks comes from the shipped config.ini. Without the marker the
// writable program folder is used alone.
TEST_F(Inifunc, AnInstalledCopyNeverWritesItsProgramFolder)
{
    const char *savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedValue = savedConfig ? savedConfig : "";
    ScratchFolder home;
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1), 0);
    const std::string userFile = home / "config/zoduduzo/config.ini";
    ASSERT_EQ(inifunc::UserSettingsFilePath(), userFile);
    const std::string shipped = "[language]\nname=english\n[system]\nurl=0A1B\n";
    WriteBytes(configPath(), shipped);

    const struct Case {
        const char *what;
        bool marker;
        std::string programAfter, userAfter; // "": the file is not there
    } cases[] = {
        {"installed", true, shipped, "[language]\nname=chinese\n"},
        {"a build tree", false, "[language]\nname=chinese\n[system]\nurl=0A1B\n", ""},
    };
    for (const Case &c : cases) {
        WriteBytes(configPath(), shipped);
        std::filesystem::remove(userFile);
        if (c.marker)
            WriteBytes(m_dir / inifunc::kInstalledMarker, "installed\n");
        else
            std::filesystem::remove(m_dir / inifunc::kInstalledMarker);
        EXPECT_EQ(inifunc::ProgramSettingsWritable(), !c.marker) << c.what;
        EXPECT_EQ(inifunc::ReadIniString("language", "name", "english.ini"), "english") << c.what;
        inifunc::WriteIniString("language", "name", "chinese");
        EXPECT_EQ(inifunc::ReadIniString("language", "name", "english.ini"), "chinese") << c.what;
        EXPECT_EQ(inifunc::ReadIniString("system", "url", ""), "0A1B") << c.what;
        EXPECT_EQ(ReadBytes(configPath()), c.programAfter) << c.what;
        EXPECT_EQ(std::filesystem::exists(userFile) ? ReadBytes(userFile) : "", c.userAfter) << c.what;
    }

    if (savedConfig)
        ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}
