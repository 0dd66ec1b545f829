// Writing: what changes in the file, what stays byte for byte, and the atomic
// replacement around it.

#include "settings/IniFile.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TextFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zdtest;
using zd::IniFile;

namespace {

// Returns the names sorted, because a directory iterator promises no order and the tests compare
// whole lists. Names that start with a dot are listed too, so a leftover temporary file shows up
// whatever it is called. Subfolders appear by name but are not entered.
std::vector<std::string> FolderEntries(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Masks off the file type bits, so a regular file's 0100640 comes back as 0640. If stat fails, the
// zeroed struct makes the result 0 and the expectation records the failure.
mode_t ModeOf(const std::string &path)
{
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Runs write as a user without root's licence to write any file, so that the
// file's own permissions decide: in a child process that drops root first.
bool WriteAsOrdinaryUser(const std::function<bool()> &write)
{
    // Permissions already bind an ordinary user, so the write can run in this process.
    if (::geteuid() != 0)
        return write();
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group. The exit code carries the outcome: 2 for a failed drop, 1 for a write that
        // returned true, 0 for one that returned false. _exit leaves without running destructors
        // or flushing buffers that the child shares in copy with the test process.
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(!dropped ? 2 : write() ? 1 : 0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    // Code 2 is checked apart from the others, so a child that stayed root is not mistaken for a
    // refused write.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not drop root";
    // A child ended by a signal counts as a write that failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

} // namespace

// Every row writes key k of section s. The second row holds them as K and [S], so names match
// without regard to case and keep the spelling they had. There only the text from "old" to "value"
// is swapped: the two blanks before it and the blank and tab after it stay.
TEST(IniFileWrite, ChangesOnlyItsOwnKey)
{
    const struct Case {
        const char *what;
        std::string before;
        std::u16string value;
        std::string after;
    } cases[] = {
        {"new file", "", u"v", "[s]\nk=v\n"},
        {"value replaced, everything else kept",
         "; note\r\n[a]\r\nx = 1 \r\n\r\n[S]\r\n  K =  old value \t\r\ny=2\r\n",
         u"new",
         "; note\r\n[a]\r\nx = 1 \r\n\r\n[S]\r\n  K =  new \t\r\ny=2\r\n"},
        {"BOM kept", "\xEF\xBB\xBF[s]\nk=old\n", u"new", "\xEF\xBB\xBF[s]\nk=new\n"},
        {"quoted value replaced whole", "[s]\nk=\"old\"  \n", u"new", "[s]\nk=new  \n"},
        {"empty value replaced", "[s]\nk=\nj=1\n", u"new", "[s]\nk=new\nj=1\n"},
        {"empty value stored", "[s]\nk=old\n", u"", "[s]\nk=\n"},
        {"only the first key of a name", "[s]\nk=1\nk=2\n", u"new", "[s]\nk=new\nk=2\n"},
        {"key added after the section's last line", "[s]\na=1\n; c\n\n[t]\nb=2\n", u"v",
         "[s]\na=1\n; c\nk=v\n\n[t]\nb=2\n"},
        {"key added to the first section of the name", "[s]\na=1\n[s]\nk=old\n", u"v",
         "[s]\na=1\nk=v\n[s]\nk=old\n"},
        {"key added to a last line without newline", "[s]\na=1", u"v", "[s]\na=1\nk=v\n"},
        {"key added to a bare header", "[s]", u"v", "[s]\nk=v\n"},
        {"section added to a CRLF file", "[t]\r\nb=2\r\n", u"v", "[t]\r\nb=2\r\n\r\n[s]\r\nk=v\r\n"},
        {"section added after a last line without newline", "[t]\nb=2", u"v", "[t]\nb=2\n\n[s]\nk=v\n"},
        {"section added after a blank line", "[t]\nb=2\n\n", u"v", "[t]\nb=2\n\n[s]\nk=v\n"},
        {"section added after an unterminated blank line", "[t]\nb=2\n  ", u"v", "[t]\nb=2\n  \n[s]\nk=v\n"},
        {"section added to a BOM-only file", "\xEF\xBB\xBF", u"v", "\xEF\xBB\xBF[s]\nk=v\n"},
        {"UTF-8 stored", "", u"\u4E2D\u6587", "[s]\nk=\xE4\xB8\xAD\xE6\x96\x87\n"},
    };
    ScratchFolder dir;
    const std::string path = dir / "config.ini";
    for (const Case &c : cases) {
        // Each row starts without the file the row before it left behind. An empty "before" then
        // means no file at all, not a file of zero bytes.
        std::filesystem::remove(path);
        if (!c.before.empty())
            WriteBytes(path, c.before);
        ASSERT_TRUE(IniFile(path).writeString(u"s", u"k", c.value)) << c.what;
        EXPECT_EQ(ReadBytes(path), c.after) << c.what;
    }
}

// The file is kept between rows, so the first row creates the key and later ones replace its
// value. readBack differs from value in the last two rows: CR and LF turn into one blank each,
// giving two after "one" and one after "]", and a NUL ends the value.
TEST(IniFileWrite, ValuesReadBackUnchanged)
{
    const struct Case {
        std::u16string value;
        std::u16string readBack;
    } cases[] = {
        {u"", u""},
        {u"plain", u"plain"},
        {u"  padded\t", u"  padded\t"},
        {u"\"quoted\"", u"\"quoted\""},
        {u"'q'", u"'q'"},
        {u"\"", u"\""},
        {u"a=b ;c [d]", u"a=b ;c [d]"},
        {u"\u4E2D\U0001F3AC", u"\u4E2D\U0001F3AC"},
        // A value cannot add lines to the file: line breaks become blanks.
        {u"one\r\n[s]\nk=two", u"one  [s] k=two"},
        {std::u16string(u"ab\0cd", 5), u"ab"},
    };
    ScratchFolder dir;
    const IniFile ini(dir / "config.ini");
    for (const Case &c : cases) {
        ASSERT_TRUE(ini.writeString(u"s", u"k", c.value));
        EXPECT_EQ(ini.readString(u"s", u"k", u"<default>"), c.readBack);
        // A key that was never written still takes the default. Together with the first row this
        // tells a missing key from one stored empty.
        EXPECT_EQ(ini.readString(u"s", u"j", u"<default>"), u"<default>");
    }
}

// Read back, "a=b" would be key a, ";k" a comment and "[k" a header, while "a]b" would end its
// header early. The strings holding a NUL are given with their length, since a plain literal would
// stop at it.
TEST(IniFileWrite, RefusesNamesThatWouldNotReadBack)
{
    const struct Case {
        std::u16string section, key;
    } cases[] = {
        {u"s", u""},   {u"", u"k"},    {u"s", u"a=b"}, {u"s", u";k"},        {u"s", u"[k"},
        {u"a]b", u"k"}, {u"s", u"a\nb"}, {u"a\rb", u"k"}, {u"s", std::u16string(u"a\0b", 3)},
        {u"s", std::u16string(IniFile::kMaxNameBytes + 1, u'k')},
    };
    ScratchFolder dir;
    const IniFile ini(dir / "config.ini");
    for (const Case &c : cases)
        EXPECT_FALSE(ini.writeString(c.section, c.key, u"v"));
    // A refused name must not even create config.ini.
    EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

TEST(IniFileWrite, FailsWhereNoFileCanBeWritten)
{
    ScratchFolder dir;
    WriteBytes(dir / "plain", "x");
    std::filesystem::create_directory(dir / "folder");
    const std::string cases[] = {
        dir / "plain/config.ini",   // the parent is a file
        dir / "absent/config.ini",  // the parent does not exist
        dir / "folder",             // the target is a folder
        "/proc/zd-settings-config.ini", // a file system that takes no new files
    };
    for (const std::string &path : cases)
        EXPECT_FALSE(IniFile(path).writeString(u"s", u"k", u"v")) << path;
    // The list also shows that "absent" was not created on the way and that no temporary file
    // stayed behind.
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"folder", "plain"}));
    // FolderEntries does not look inside subfolders, so this one is checked by itself.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
}

TEST(IniFileWrite, AReadOnlyFileIsLeftAsItIs)
{
    ScratchFolder dir;
    // Replacing a file by rename needs write permission on the folder only. With the folder open
    // to everyone, a refusal can come only from the mode of config.ini.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0); // the folder itself takes new files
    const std::string path = dir / "config.ini";
    const struct Case {
        mode_t mode;
        bool written;
    } cases[] = {{0666, true}, {0444, false}};
    // The 0666 row is the control: it shows that the unprivileged child can write here at all,
    // which gives the refusal at 0444 its meaning.
    for (const Case &c : cases) {
        WriteBytes(path, "[s]\nk=old\n");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(WriteAsOrdinaryUser([&] { return IniFile(path).writeString(u"s", u"k", u"new"); }), c.written)
            << std::oct << c.mode;
        EXPECT_EQ(ReadBytes(path), c.written ? "[s]\nk=new\n" : "[s]\nk=old\n") << std::oct << c.mode;
        EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"config.ini"});
    }
}

TEST(IniFileWrite, AFailedCopyLeavesTheOriginalAndNoTemporaryFile)
{
    // A file-size limit below the file's size makes writing the copy fail half
    // way, the way a full disk would.
    ScratchFolder dir;
    const std::string path = dir / "config.ini";
    // 10 + 200000 + 1 = 200011 bytes, about twice the limit set below. The key sits in the first
    // bytes, so the change is already made when the copy runs out of room.
    const std::string original = "[s]\nk=old\n" + std::string(200000, ';') + "\n";
    WriteBytes(path, original);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write call fail with an error that
    // the code under test has to handle.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without privileges.
    rlimit small = saved;
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, so that the limit and the signal handler are back in
    // place before any expectation runs.
    const bool written = IniFile(path).writeString(u"s", u"k", u"new");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"config.ini"});
}

TEST(IniFileWrite, ReplacesTheFileKeepingItsModeAndLinks)
{
    ScratchFolder dir;
    const std::string path = dir / "config.ini";
    WriteBytes(path, "[s]\nk=old\n");
    // 0640 is neither the 0600 of a typical temporary file nor the 0644 of a typical new one, so
    // it survives only if it is carried over.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(IniFile(path).writeString(u"s", u"k", u"new"));
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"config.ini"});

    // A new file gets the mode the umask allows, like any file the user creates.
    const mode_t mask = ::umask(022);
    // The umask is fixed for this call so that the result does not depend on the caller's: 0666
    // without 022 is 0644.
    ASSERT_TRUE(IniFile(dir / "new.ini").writeString(u"s", u"k", u"v"));
    ::umask(mask);
    EXPECT_EQ(ModeOf(dir / "new.ini"), 0644u);

    // A link stays a link; the file it names takes the change.
    std::filesystem::create_symlink("new.ini", dir / "link.ini");
    // The link's relative target is resolved from the link's own folder. Renaming a new file onto
    // link.ini would replace the link itself, which the next check would catch.
    ASSERT_TRUE(IniFile(dir / "link.ini").writeString(u"s", u"k", u"through"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(ReadBytes(dir / "new.ini"), "[s]\nk=through\n");
}

TEST(IniFileWrite, LongLinesAreCopiedExactly)
{
    // Lines far longer than any buffer, around the key and across block edges.
    ScratchFolder dir;
    const std::string path = dir / "config.ini";
    // The letters repeat every 26 bytes, and no power of two is a multiple of 26, so a lost or
    // doubled block of such a size shifts the text and shows.
    std::string longLine;
    for (int i = 0; i < 300000; ++i)
        longLine += static_cast<char>('a' + i % 26);
    // The run of NUL bytes requires lines to be copied by length, not as C strings.
    const std::string head = "[junk]\n" + longLine + "\n" + std::string(100000, '\0') + "\n[s]\n";
    const std::string tail = "\n" + longLine + "=" + longLine + "\n";
    WriteBytes(path, head + "k=old" + tail);
    ASSERT_TRUE(IniFile(path).writeString(u"s", u"k", u"new"));
    // Compared inside EXPECT_TRUE so that a failure does not print about a million characters
    // twice.
    EXPECT_TRUE(ReadBytes(path) == head + "k=new" + tail);
}

TEST(IniFileWrite, AFileBeyondTheScanBoundIsLeftAsItIs)
{
    // Writing copies the whole file; one larger than the bound is refused
    // before anything is copied, even when its key comes first.
    ScratchFolder dir;
    const std::string path = dir / "config.ini";
    const std::string head = "[s]\nk=old\n";
    WriteBytes(path, head);
    // truncate lengthens the file with zero bytes, so the readable settings stay at its start and
    // nothing has to be written to reach the size.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(IniFile::kMaxScanBytes) + 1), 0);
    EXPECT_FALSE(IniFile(path).writeString(u"s", u"k", u"new"));
    EXPECT_EQ(std::filesystem::file_size(path), IniFile::kMaxScanBytes + 1);
    EXPECT_EQ(ReadBytes(path).substr(0, head.size()), head);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"config.ini"});

    // At the bound it is written as usual.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(IniFile::kMaxScanBytes)), 0);
    // "old" and "new" have the same length, so the rewritten file is again exactly at the bound
    // and can still be read.
    EXPECT_TRUE(IniFile(path).writeString(u"s", u"k", u"new"));
    EXPECT_EQ(IniFile(path).readString(u"s", u"k", u""), u"new");
}
