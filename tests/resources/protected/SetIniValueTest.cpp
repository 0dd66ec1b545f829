// The build seals the About address into config.ini with set_ini_value, over
// a file the program itself writes to: the one key must change and every other
// line must come through as it was.

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Case {
    const char *name;
    const char *before; // null: no config.ini yet
    std::string after;
};

const Case kCases[] = {
    {"noFile", nullptr, "[system]\nurl=SEALED\n"},
    {"keyReplacedWhateverItsCase", "[language]\nname=english.ini\n\n[SYSTEM]\n URL = OLD\nother=a;b\n",
     "[language]\nname=english.ini\n\n[SYSTEM]\n URL = SEALED\nother=a;b\n"},
    {"keyAddedToItsSection", "[system]\nother=1\n[language]\nname=x\n",
     "[system]\nother=1\nurl=SEALED\n[language]\nname=x\n"},
    {"sectionAdded", "; settings; of the player\n[language]\nname=x", "; settings; of the player\n[language]\nname=x\n"
                                                                   "\n[system]\nurl=SEALED\n"},
    // What would merge lines if the file were split as a CMake list.
    {"trailingBackslashAndOpenBrackets", "[language]\nname=C:\\lang\\\nx=[\n[system]\nurl=OLD\ny=]\n",
     "[language]\nname=C:\\lang\\\nx=[\n[system]\nurl=SEALED\ny=]\n"},
    {"byteOrderMarkKept", "\xEF\xBB\xBF[system]\nurl=OLD\n", "\xEF\xBB\xBF[system]\nurl=SEALED\n"},
};

int RunTool(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SetIniValue, SetsOneKeyAndKeepsEveryOtherLine)
{
    const zdtest::ScratchFolder folder("zd-setini");
    const std::string ini = folder / "config.ini";
    const std::string value = folder / "url.hex";
    std::ofstream(value) << "SEALED\n";
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(ini);
        if (c.before)
            std::ofstream(ini, std::ios::binary) << c.before;
        const int status = RunTool({ZD_SET_INI_VALUE, ini, "system", "url", value});
        ASSERT_EQ(status, 0);
        EXPECT_EQ(ReadAll(ini), c.after);
    }
}

} // namespace
