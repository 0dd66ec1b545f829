// Reading: the matching rules, the buffer limits and hostile files.

#include "settings/IniFile.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TextFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace zdtest;
using zd::IniFile;

namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    int get() const { return m_fd; }

private:
    int m_fd;
};

constexpr char16_t kDefault[] = u"<default>";

std::u16string ReadFrom(const ScratchFolder &dir, const std::string &contents, std::u16string_view section,
                        std::u16string_view key)
{
    const std::string path = dir / "test.ini";
    WriteBytes(path, contents);
    return IniFile(path).readString(section, key, kDefault);
}

} // namespace

TEST(IniFileRead, MatchingRules)
{
    const struct Case {
        const char *what;
        std::string contents;
        std::u16string expected;
    } cases[] = {
        {"plain", "[s]\nk=v\n", u"v"},
        {"names ignore ASCII case", "[S]\nK=v\n", u"v"},
        {"blanks around names and value", "  [  s\t]  \n \t k \t=  v w \t\n", u"v w"},
        {"anything after ] ignored", "[s] trailing words\nk=v\n", u"v"},
        {"double quotes removed", "[s]\nk= \"  v  \" \n", u"  v  "},
        {"single quotes removed", "[s]\nk='v'\n", u"v"},
        {"unmatched quotes kept", "[s]\nk=\"v'\n", u"\"v'"},
        {"a lone quote kept", "[s]\nk=\"\n", u"\""},
        {"empty quotes give empty text", "[s]\nk=\"\"\n", u""},
        {"empty value is not the default", "[s]\nk=\n", u""},
        {"blank value is empty", "[s]\nk=   \n", u""},
        {"first key wins", "[s]\nk=1\nk=2\n", u"1"},
        {"only the first section of a name", "[s]\na=1\n[s]\nk=2\n", kDefault},
        {"key in another section", "[t]\nk=1\n[s]\nj=2\n", kDefault},
        {"key before any section", "k=1\n[s]\n", kDefault},
        {"comment lines ignored", "[s]\n;k=1\n   ; k=2\nk=3\n", u"3"},
        {"no inline comments", "[s]\nk=a ;b\n", u"a ;b"},
        {"key ends at the first =", "[s]\nk=a=b\n", u"a=b"},
        {"line without = ignored", "[s]\nk\nk=v\n", u"v"},
        {"unclosed [ is no section", "[s]\n[t\nk=v\n", u"v"},
        {"BOM skipped", "\xEF\xBB\xBF[s]\nk=v\n", u"v"},
        {"CRLF lines", "[s]\r\nk=v\r\n", u"v"},
        {"last line without newline", "[s]\nk=v", u"v"},
        {"UTF-8 value", "[s]\nk=\xE4\xB8\xAD\xE6\x96\x87\n", u"\u4E2D\u6587"},
        {"invalid UTF-8 becomes U+FFFD", "[s]\nk=a\xFF" "b\n", u"a\uFFFDb"},
        {"value ends at its first NUL", std::string("[s]\nk=ab\0cd\n", 12), u"ab"},
        {"NUL in a name does not match", std::string("[s]\nk\0=1\nk=2\n", 13), u"2"},
        {"no such section", "[t]\nk=v\n", kDefault},
        {"empty file", "", kDefault},
    };
    ScratchFolder dir;
    for (const Case &c : cases)
        EXPECT_EQ(ReadFrom(dir, c.contents, u"s", u"k"), c.expected) << c.what;
    // The caller's names are trimmed and case-folded the same way.
    EXPECT_EQ(ReadFrom(dir, "[Section]\nKey=v\n", u" sECTION ", u"\tkey "), u"v");
}

TEST(IniFileRead, MissingOrUnreadableFileGivesTheDefault)
{
    ScratchFolder dir;
    const struct Case {
        const char *what;
        std::string path;
    } cases[] = {
        {"missing file", dir / "absent.ini"},
        {"missing folder", dir / "absent/x.ini"},
        {"a folder", dir.path()},
        {"a device", "/dev/zero"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IniFile(c.path).readString(u"s", u"k", u"d"), u"d") << c.what;
    // The default passes through the same buffer as a value.
    EXPECT_EQ(IniFile(dir / "absent.ini").readString(u"s", u"k", std::u16string(3000, u'd')).size(), 2047u);
    EXPECT_EQ(IniFile(dir / "absent.ini").readString(u"s", u"k", std::u16string(u"ab\0c", 4)), u"ab");
}

TEST(IniFileRead, ValuesAreCutAsA2048CharacterBufferCutsThem)
{
    const std::string cjk = "\xE4\xB8\xAD";         // one code unit, three bytes
    const std::string clapper = "\xF0\x9F\x8E\xAC"; // two code units, four bytes
    std::string cjkRun, clapperRun;
    for (int i = 0; i < 3000; ++i) {
        cjkRun += cjk;
        clapperRun += clapper;
    }
    const struct Case {
        const char *what;
        std::string value;
        std::u16string expected;
    } cases[] = {
        {"exactly 2047", std::string(2047, 'x'), std::u16string(2047, u'x')},
        {"3000 ASCII", std::string(3000, 'x'), std::u16string(2047, u'x')},
        {"a million characters", std::string(1000000, 'x'), std::u16string(2047, u'x')},
        {"quoted and long", "\"" + std::string(5000, 'x') + "\"", std::u16string(2047, u'x')},
        {"three-byte characters", cjkRun, std::u16string(2047, u'\u4E2D')},
        {"a million blanks after the value", "abc" + std::string(1000000, ' '), u"abc"},
        {"blanks inside a long value kept", std::string(2000, 'x') + std::string(100, ' ') + "y",
         std::u16string(2000, u'x') + std::u16string(47, u' ')},
    };
    ScratchFolder dir;
    for (const Case &c : cases)
        EXPECT_EQ(ReadFrom(dir, "[s]\nk=" + c.value + "\n", u"s", u"k"), c.expected) << c.what;
    // A cut inside a surrogate pair keeps the first half, as the buffer does.
    const std::u16string pairs = ReadFrom(dir, "[s]\nk=" + clapperRun + "\n", u"s", u"k");
    ASSERT_EQ(pairs.size(), 2047u);
    EXPECT_EQ(pairs.substr(0, 2), u"\U0001F3AC");
    EXPECT_EQ(pairs.back(), u'\xD83C');
}

TEST(IniFileRead, HostileLinesAreSkippedWithoutHarm)
{
    std::string garbage;
    std::uint32_t state = 12345;
    for (int i = 0; i < 1 << 20; ++i) {
        state = state * 1664525u + 1013904223u;
        const char byte = static_cast<char>(state >> 24);
        garbage.push_back(byte == '[' ? 'x' : byte); // keep accidental sections out of the way
    }
    const struct Case {
        const char *what;
        std::string before;
    } cases[] = {
        {"a million-character key name", std::string(1000000, 'k') + "=v\n"},
        {"a million-character section name", "[" + std::string(1000000, 's') + "]\n"},
        {"an unclosed section of a million characters", "[" + std::string(1000000, 's') + "\n"},
        {"a million NUL bytes", std::string(1000000, '\0') + "\n"},
        {"random bytes", garbage + "\n"},
        {"a name padded by a million blanks", "[x]\nj" + std::string(1000000, ' ') + "=1\n"},
    };
    ScratchFolder dir;
    for (const Case &c : cases)
        EXPECT_EQ(ReadFrom(dir, "[junk]\n" + c.before + "[s]\nk=found\n", u"s", u"k"), u"found") << c.what;
    // Blanks between a name and '=' are trimmed however many there are.
    EXPECT_EQ(ReadFrom(dir, "[s]\nk" + std::string(1000000, ' ') + "=v\n", u"s", u"k"), u"v");
    // A name beyond the kept length never matches, even one that begins like the key.
    EXPECT_EQ(ReadFrom(dir, "[s]\nk" + std::string(IniFile::kMaxNameBytes, 'k') + "=v\n", u"s",
                       u"k" + std::u16string(IniFile::kMaxNameBytes, u'k')),
              kDefault);
}

// Writes text at the given offsets of a new file, leaving holes between, so a
// file of gigabytes costs no disk; size then sets its length.
void SparseFile(const std::string &path, std::initializer_list<std::pair<off_t, std::string>> pieces, off_t size)
{
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    ASSERT_TRUE(fd.ok());
    for (const auto &[at, text] : pieces)
        ASSERT_EQ(::pwrite(fd.get(), text.data(), text.size(), at), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(::ftruncate(fd.get(), size), 0);
}

TEST(IniFileRead, ScanStopsAtItsBound)
{
    // Lines that end within the bound are read; a line cut by it, and
    // everything after, is not, however long the file.
    ScratchFolder dir;
    const std::string path = dir / "large.ini";
    constexpr off_t kBound = static_cast<off_t>(IniFile::kMaxScanBytes);
    const std::string straddling = "\n[cut]\nk=cut\n";
    ASSERT_NO_FATAL_FAILURE(SparseFile(path,
               {{0, "[early]\nk=found\n[junk]\n"},
                {kBound - 40, "\n[late]\nk=late\n"},
                {kBound - 8, straddling},
                {kBound + 100, "\n[beyond]\nk=beyond\n"}},
               off_t{8} << 30));
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const IniFile ini(path);
    EXPECT_EQ(ini.readString(u"early", u"k", u"-"), u"found");
    EXPECT_EQ(ini.readString(u"late", u"k", u"-"), u"late");
    EXPECT_EQ(ini.readString(u"cut", u"k", u"-"), u"-");
    EXPECT_EQ(ini.readString(u"beyond", u"k", u"-"), u"-");
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // The peak resident size is in KiB; a read that held a line would add MiBs.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 2 * 1024);

    // A file of exactly the bound is read to its end, last line included.
    const std::string exact = dir / "exact.ini";
    SparseFile(exact, {{0, "[junk]\n"}, {kBound - 12, "\n\n[e]\nk=last"}}, kBound);
    EXPECT_EQ(IniFile(exact).readString(u"e", u"k", u"-"), u"last");
}

TEST(IniFileRead, EntriesUnderProcCostNoMoreThanTheBound)
{
    // Regular files by their type, but of no fixed size: each reads as a file
    // without the key, after at most the bound.
    for (const char *path : {"/proc/self/pagemap", "/proc/self/environ", "/proc/self/maps"})
        EXPECT_EQ(IniFile(path).readString(u"player", u"Open.Caption", u"-"), u"-") << path;
}

// Several keys from one pass answer exactly as one read per key would: first
// match for each, defaults for what is missing or lies beyond the section, and
// a pass that stops neither too early nor at the wrong section.
TEST(IniFileRead, SeveralKeysInOnePass)
{
    ScratchFolder dir;
    const std::string path = dir / "english.ini";
    WriteBytes(path, "[other]\nb=wrong section\n[PLAYER]\nb = 2\na=1\nb=second b\n[player]\nc=later section\n");
    const std::u16string_view keys[] = {u"a", u"b", u"c", u"A", std::u16string_view(u"x").substr(0, 0)};
    const std::vector<std::u16string> expected = {u"1", u"2", u"-", u"1", u"-"};
    EXPECT_EQ(IniFile(path).readStrings(u"player", keys, u"-"), expected);
    for (std::size_t i = 0; i < std::size(keys); ++i)
        EXPECT_EQ(IniFile(path).readString(u"player", keys[i], u"-"), expected[i]) << i;
    EXPECT_EQ(IniFile(dir / "absent").readStrings(u"player", keys, u"d"), std::vector<std::u16string>(5, u"d"));
}
