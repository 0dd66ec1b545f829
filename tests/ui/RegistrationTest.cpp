// The file-type registration: what the desktop entry and mimeapps.list say,
// that the user's own choice of opener stands, and that a copy the system
// already knows writes nothing into the home. Every test has XDG folders of
// its own, system ones included.

#include "tests/ui/UiTestSupport.h"
#include "ui/window/FileType.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/stat.h>

namespace {

using zdtest::ReadText;
using zdtest::WriteText;

ino_t Inode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t{0};
}

// A home whose XDG paths hold the characters that need quoting in a desktop
// entry, and a system data folder (usr/share, with usr/bin and usr/lib beside
// it) that the test fills as a package would.
class Registration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        const QString home = root.filePath(QStringLiteral("home \"q\" $HOME 100% `x`"));
        dataHome = home + QStringLiteral("/data");
        configHome = home + QStringLiteral("/config");
        usr = root.filePath(QStringLiteral("usr"));
        QDir().mkpath(usr + QStringLiteral("/share"));
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"})
            saved.emplace_back(name, qgetenv(name));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(usr + QStringLiteral("/share")));
    }

    void TearDown() override
    {
        for (const auto &[name, value] : saved)
            qputenv(name, value);
    }

    // A program file at usr/lib/zoduduzo/zoduduzo, linked from usr/bin.
    QString InstallProgram()
    {
        const QString program = usr + QStringLiteral("/lib/zoduduzo/zoduduzo");
        WriteText(program, QStringLiteral("program"));
        QDir().mkpath(usr + QStringLiteral("/bin"));
        QFile::link(QStringLiteral("../lib/zoduduzo/zoduduzo"), usr + QStringLiteral("/bin/zoduduzo"));
        return program;
    }

    QString ListPath() const { return configHome + QStringLiteral("/mimeapps.list"); }
    QString EntryPath() const { return dataHome + QStringLiteral("/applications/zoduduzo.desktop"); }

    QTemporaryDir root;
    QString dataHome, configHome, usr;
    std::vector<std::pair<const char *, QByteArray>> saved;
};

} // namespace

struct ExecCase {
    const char *path;
    const char *exec; // as it stands in the file
};

TEST(DesktopEntry, ExecQuotesTheProgramPath)
{
    const ExecCase cases[] = {
        {"/usr/bin/zoduduzo", R"("/usr/bin/zoduduzo")"},
        {"/opt/Zo Du/zoduduzo", R"("/opt/Zo Du/zoduduzo")"},
        {R"(/a"b)", R"("/a\\"b")"},
        {"/a$b", R"("/a\\$b")"},
        {"/a`b", R"("/a\\`b")"},
        {R"(/a\b)", R"("/a\\\\b")"},
        {"/100%/p", R"("/100%%/p")"},
        {"/x\ny", R"("/x\ny")"},
    };
    for (const ExecCase &c : cases)
        EXPECT_EQ(zd::ui::DesktopExecProgram(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
}

// Exec takes every file the desktop hands over; TryExec names the same program
// with only the string escapes (no quoting, '%' as it is), so a removed
// program takes its entry with it.
TEST(DesktopEntry, EntryRunsAndTriesTheProgramItself)
{
    const QString entry = zd::ui::DesktopEntryText(QStringLiteral(R"(/opt/Zo Du/100%\zoduduzo)"));
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral(R"(
Exec="/opt/Zo Du/100%%\\\\zoduduzo" %U
)")));
    EXPECT_TRUE(entry.contains(QStringLiteral(R"(
TryExec=/opt/Zo Du/100%\\zoduduzo
)")));
    EXPECT_EQ(entry.count(QStringLiteral("Exec=")), 2) << "one Exec and one TryExec line";
    for (const char *line : {"\nMimeType=application/x-kqc;\n", "\nName[zh_CN]=", "\nComment[zh_CN]=", "\nKeywords="})
        EXPECT_TRUE(entry.contains(QString::fromUtf8(line))) << line;
}

// The window's icon is a PNG compiled in, which Qt reads without any image
// plug-in (an SVG would need one that nothing installs).
TEST(DesktopEntry, WindowIconIsACompiledInPng)
{
    const QImage icon(QStringLiteral(":/icons/zoduduzo-256.png"));
    EXPECT_EQ(icon.size(), QSize(256, 256));
    EXPECT_TRUE(icon.hasAlphaChannel());
}

struct MimeAppsCase {
    const char *what;
    const char *before;
    const char *after; // nullptr: the list is left exactly as it was
};

TEST(DesktopEntry, AssociationKeepsTheUsersChoice)
{
    const MimeAppsCase cases[] = {
        {"no list", "", "[Default Applications]\napplication/x-kqc=zoduduzo.desktop\n"},
        {"no default section", "[Added Associations]\ntext/plain=a.desktop;\n",
         "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\napplication/x-kqc=zoduduzo.desktop\n"},
        {"an empty default",
         "[Default Applications]\napplication/x-kqc=\ntext/html=b.desktop",
         "[Default Applications]\napplication/x-kqc=zoduduzo.desktop\ntext/html=b.desktop\n"},
        {"only a removed association of another program",
         "[Default Applications]\ntext/html=b.desktop\n\n[Removed Associations]\napplication/x-kqc=old.desktop\n",
         "[Default Applications]\ntext/html=b.desktop\napplication/x-kqc=zoduduzo.desktop\n\n[Removed "
         "Associations]\napplication/x-kqc=old.desktop\n"},
        {"CRLF lines", "[Added Associations]\r\ntext/plain=a.desktop;\r\n",
         "[Added Associations]\r\ntext/plain=a.desktop;\r\n\r\n[Default Applications]\r\n"
         "application/x-kqc=zoduduzo.desktop\r\n"},
        {"CRLF lines, no final line end", "[Default Applications]\r\ntext/html=b.desktop",
         "[Default Applications]\r\ntext/html=b.desktop\r\napplication/x-kqc=zoduduzo.desktop\r\n"},
        {"this player is the default", "[Default Applications]\napplication/x-kqc=zoduduzo.desktop\n", nullptr},
        {"this player comes second", "[Default Applications]\napplication/x-kqc=other.desktop;zoduduzo.desktop;\n",
         nullptr},
        {"the user turned this player down", "[Removed Associations]\napplication/x-kqc=zoduduzo.desktop;\n", nullptr},
        {"another default",
         "# mine\n[Default Applications]\ntext/html=b.desktop\n application/x-kqc = other.desktop\nimage/png=c.desktop",
         "# mine\n[Default Applications]\ntext/html=b.desktop\n application/x-kqc = other.desktop\n"
         "image/png=c.desktop\n\n[Added Associations]\napplication/x-kqc=zoduduzo.desktop;\n"},
        {"another default and other added programs",
         "[Added Associations]\napplication/x-kqc=a.desktop\ntext/plain=t.desktop;\n\n"
         "[Default Applications]\napplication/x-kqc=other.desktop\n",
         "[Added Associations]\napplication/x-kqc=a.desktop;zoduduzo.desktop;\ntext/plain=t.desktop;\n\n"
         "[Default Applications]\napplication/x-kqc=other.desktop\n"},
        {"another default, this player added already",
         "[Default Applications]\napplication/x-kqc=other.desktop\n[Added Associations]\n"
         "application/x-kqc=zoduduzo.desktop;\n",
         nullptr},
    };
    for (const MimeAppsCase &c : cases) {
        const QString before = QString::fromUtf8(c.before);
        EXPECT_EQ(zd::ui::AssociateInMimeApps(before, QStringLiteral("application/x-kqc"),
                                              QStringLiteral("zoduduzo.desktop")),
                  c.after ? QString::fromUtf8(c.after) : before)
            << c.what;
    }
}

// The three files land under the XDG folders (whose own paths need quoting),
// the desktop's tools accept them, and a second start leaves the files in
// place alone instead of piling up lines or rewriting them.
TEST_F(Registration, WritesTheDesktopFilesIntoAHomeWithoutADefault)
{
    WriteText(ListPath(), QStringLiteral("[Default Applications]\ntext/html=b.desktop\n"));
    const QString programPath = dataHome + QStringLiteral("/bin/zoduduzo");
    ASSERT_TRUE(zd::ui::RegisterKqcFileType(programPath, false));
    const ino_t entryBefore = Inode(EntryPath()), listBefore = Inode(ListPath());
    ASSERT_TRUE(zd::ui::RegisterKqcFileType(programPath, false));
    EXPECT_EQ(Inode(EntryPath()), entryBefore) << "an entry already in place was replaced";
    EXPECT_EQ(Inode(ListPath()), listBefore) << "a list already in place was replaced";
    // A moved program is put right on its next start.
    ASSERT_TRUE(zd::ui::RegisterKqcFileType(programPath + QStringLiteral("2"), false));
    EXPECT_TRUE(ReadText(EntryPath()).contains(zd::ui::DesktopExecProgram(programPath + QStringLiteral("2"))));
    ASSERT_TRUE(zd::ui::RegisterKqcFileType(programPath, false));

    EXPECT_EQ(ReadText(EntryPath()), zd::ui::DesktopEntryText(programPath));
    const QString package = ReadText(dataHome + QStringLiteral("/mime/packages/zoduduzo.xml"));
    for (const char *part : {"<mime-type type=\"application/x-kqc\">", "<glob pattern=\"*.kqc\"/>",
                             "<match type=\"string\" value=\"KQCAM\" offset=\"0\"/>", "<comment>Kqc File</comment>",
                             "<comment xml:lang=\"zh_CN\">", "<generic-icon name=\"video-x-generic\"/>"})
        EXPECT_TRUE(package.contains(QString::fromUtf8(part))) << part;
    EXPECT_TRUE(QFile::exists(dataHome + QStringLiteral("/icons/hicolor/scalable/apps/zoduduzo.svg")));
    EXPECT_EQ(ReadText(ListPath()),
              QStringLiteral("[Default Applications]\ntext/html=b.desktop\napplication/x-kqc=zoduduzo.desktop\n"));

    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validate.isEmpty()) {
        QProcess check;
        check.start(validate, {EntryPath()});
        ASSERT_TRUE(check.waitForFinished());
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    }
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (tool.isEmpty()) {
        std::printf("update-mime-database not installed: the package's syntax is not checked by it\n");
        return;
    }
    ASSERT_EQ(QProcess::execute(tool, {dataHome + QStringLiteral("/mime")}), 0);
    EXPECT_TRUE(ReadText(dataHome + QStringLiteral("/mime/globs2")).contains(QStringLiteral("application/x-kqc:*.kqc")));
    EXPECT_TRUE(QFile::exists(dataHome + QStringLiteral("/mime/magic")));
}

// xdg-mime default other.desktop application/x-kqc, then a start: the default
// stays the user's, and the player is only offered beside it, once.
TEST_F(Registration, AnotherDefaultStays)
{
    const QString list = QStringLiteral("[Default Applications]\napplication/x-kqc=other.desktop\n");
    WriteText(ListPath(), list);
    const QString programPath = dataHome + QStringLiteral("/bin/zoduduzo");
    ASSERT_TRUE(zd::ui::RegisterKqcFileType(programPath, false));
    ASSERT_TRUE(zd::ui::RegisterKqcFileType(programPath, false));
    EXPECT_EQ(ReadText(ListPath()), list + QStringLiteral("\n[Added Associations]\napplication/x-kqc=zoduduzo.desktop;\n"));
    EXPECT_TRUE(QFile::exists(EntryPath()));
}

// A program that a system entry names (the package is installed) leaves the
// home untouched; an entry naming another program, or none, does not count.
TEST_F(Registration, AnInstalledProgramWritesNothingIntoTheHome)
{
    const QString program = InstallProgram();
    const QString entry = usr + QStringLiteral("/share/applications/zoduduzo.desktop");
    const QString other = usr + QStringLiteral("/lib/other/zoduduzo");
    WriteText(other, QStringLiteral("another program"));
    const struct Case {
        const char *what;
        QString entry; // empty: no system entry
        QString programPath;
        bool installed;
    } cases[] = {
        {"the package's own entry, the program on the PATH", QStringLiteral("[Desktop Entry]\nExec=zoduduzo %U\n"),
         program, true},
        {"the program started through its link", QStringLiteral("[Desktop Entry]\nExec=zoduduzo %U\n"),
         usr + QStringLiteral("/bin/zoduduzo"), true},
        {"an entry naming the program's path",
         QStringLiteral("[Desktop Entry]\nExec=") + zd::ui::DesktopExecProgram(program) + QStringLiteral(" %U\n"),
         program, true},
        {"a copy elsewhere", QStringLiteral("[Desktop Entry]\nExec=zoduduzo %U\n"), other, false},
        {"another program's entry",
         QStringLiteral("[Desktop Entry]\nExec=") + zd::ui::DesktopExecProgram(other) + QStringLiteral(" %U\n"),
         program, false},
        {"Exec only in an action", QStringLiteral("[Desktop Entry]\nName=x\n[Desktop Action a]\nExec=zoduduzo\n"),
         program, false},
        {"no system entry", QString(), program, false},
    };
    for (const Case &c : cases) {
        QFile::remove(entry);
        QDir(dataHome).removeRecursively();
        QDir(configHome).removeRecursively();
        if (!c.entry.isEmpty())
            WriteText(entry, c.entry);
        EXPECT_EQ(zd::ui::InstalledSystemWide(c.programPath), c.installed) << c.what;
        EXPECT_TRUE(zd::ui::RegisterKqcFileType(c.programPath, false)) << c.what;
        EXPECT_EQ(QFileInfo::exists(dataHome), !c.installed) << c.what;
        EXPECT_EQ(QFileInfo::exists(configHome), !c.installed) << c.what;
    }

    // An entry in an earlier data folder hides the package's, as it does on
    // the desktop.
    WriteText(entry, QStringLiteral("[Desktop Entry]\nExec=zoduduzo %U\n"));
    WriteText(root.filePath(QStringLiteral("local/share/applications/zoduduzo.desktop")),
              QStringLiteral("[Desktop Entry]\nExec=") + zd::ui::DesktopExecProgram(other) + QStringLiteral(" %U\n"));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root.filePath(QStringLiteral("local/share")) + u':' + usr +
                                               QStringLiteral("/share")));
    EXPECT_FALSE(zd::ui::InstalledSystemWide(program));
    EXPECT_TRUE(zd::ui::InstalledSystemWide(other));
}

// A mimeapps.list kept as a link to a file elsewhere (as dotfile managers do)
// stays a link; the file it names gets the entry.
TEST_F(Registration, LinkedMimeAppsListStaysALink)
{
    const QString target = root.filePath(QStringLiteral("dotfiles/mimeapps.list"));
    WriteText(target, QStringLiteral("[Default Applications]\ntext/html=b.desktop\n"));
    QDir().mkpath(configHome);
    ASSERT_TRUE(QFile::link(target, ListPath()));
    ASSERT_TRUE(zd::ui::RegisterKqcFileType(QStringLiteral("/opt/zoduduzo/zoduduzo"), false));
    EXPECT_TRUE(QFileInfo(ListPath()).isSymLink());
    EXPECT_EQ(ReadText(target),
              QStringLiteral("[Default Applications]\ntext/html=b.desktop\napplication/x-kqc=zoduduzo.desktop\n"));
}

// A mimeapps.list that is not UTF-8, or no regular file (a FIFO would hold
// start-up until something wrote to it), is left exactly as it is rather than
// rewritten; the rest of the registration still lands.
TEST_F(Registration, UnreadableMimeAppsListIsLeftAlone)
{
    QDir().mkpath(configHome);
    const QByteArray latin1("[Default Applications]\ntext/html=caf\xe9.desktop\n");
    {
        QFile f(ListPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(latin1);
    }
    EXPECT_FALSE(zd::ui::RegisterKqcFileType(QStringLiteral("/opt/zoduduzo/zoduduzo"), false));
    QFile f(ListPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), latin1);
    EXPECT_TRUE(QFile::exists(EntryPath()));

    ASSERT_TRUE(QFile::remove(ListPath()));
    QFile::remove(EntryPath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(ListPath()).constData(), 0600), 0);
    EXPECT_FALSE(zd::ui::RegisterKqcFileType(QStringLiteral("/opt/zoduduzo/zoduduzo"), false));
    EXPECT_FALSE(QFileInfo(ListPath()).isFile());
    EXPECT_TRUE(QFile::exists(EntryPath()));
}
