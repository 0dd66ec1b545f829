// The build seals the About address into config.ini with SetIniValue.cmake,
// over a file the program itself writes to: the one key must change and every
// other line must come through as it was.

#include "tests/crypto/ScratchFolder.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

struct Case {
    const char *name;
    const char *before; // null: no config.ini yet
    std::string after;
};

const Case kCases[] = {
    {"noFile", nullptr, "[system]\nurl=SEALED\n"},
    {"keyReplacedWhateverItsCase", "[language]\nname=english.ini\n\n[SYSTEM]\n URL = OLD\nother=a;b\n",
     "[language]\nname=english.ini\n\n[SYSTEM]\nurl=SEALED\nother=a;b\n"},
    {"keyAddedToItsSection", "[system]\nother=1\n[language]\nname=x\n",
     "[system]\nother=1\nurl=SEALED\n[language]\nname=x\n"},
    {"sectionAdded", "; settings; of the player\n[language]\nname=x", "; settings; of the player\n[language]\nname=x\n"
                                                                   "[system]\nurl=SEALED\n"},
    // What would merge lines if the file were split as a CMake list.
    {"trailingBackslashAndOpenBrackets", "[language]\nname=C:\\lang\\\nx=[\n[system]\nurl=OLD\ny=]\n",
     "[language]\nname=C:\\lang\\\nx=[\n[system]\nurl=SEALED\ny=]\n"},
    {"byteOrderMarkKept", "\xEF\xBB\xBF[system]\nurl=OLD\n", "\xEF\xBB\xBF[system]\nurl=SEALED\n"},
};

std::string ReadAll(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SetIniValue, SetsOneKeyAndKeepsEveryOtherLine)
{
    const blobfixture::ScratchFolder folder("zd-setini");
    const auto ini = folder.path() / "config.ini";
    const auto value = folder.path() / "url.hex";
    std::ofstream(value) << "SEALED\n";
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(ini);
        if (c.before)
            std::ofstream(ini, std::ios::binary) << c.before;
        const int status = QProcess::execute(
            QStringLiteral(ZD_CMAKE_COMMAND),
            {QString::fromStdString("-DINI=" + ini.string()), QStringLiteral("-DSECTION=system"),
             QStringLiteral("-DKEY=url"), QString::fromStdString("-DVALUE_FILE=" + value.string()),
             QStringLiteral("-P"), QStringLiteral(ZD_SET_INI_SCRIPT)});
        ASSERT_EQ(status, 0);
        EXPECT_EQ(ReadAll(ini), c.after);
    }
}

} // namespace
