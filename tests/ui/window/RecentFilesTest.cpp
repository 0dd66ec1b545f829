// Open recent: the files opened last, newest first, ten at most, kept in the
// user's own settings; one that has gone is named and dropped when chosen.

#include "tests/ui/window/WindowFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/window/RecentFiles.h"

#include "settings/inifunc.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

using namespace zdtest;
using zd::ui::ReadRecentFiles;
using List = std::vector<std::string>;

// Each test gets a settings folder of its own, so that the files other tests
// open stay out of its list.
class UserSettings {
public:
    UserSettings() : m_saved(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_folder.path()));
    }
    ~UserSettings() { qputenv("XDG_CONFIG_HOME", m_saved); }

private:
    QTemporaryDir m_folder;
    QByteArray m_saved;
};

List Numbered(int from, int to)
{
    List list;
    for (int i = from; i <= to; ++i)
        list.push_back("/v/" + std::to_string(i) + ".kqc");
    return list;
}

TEST(RecentFiles, KeptInTheUsersSettingsByAbsolutePath)
{
    UserSettings settings;
    for (int i = 1; i <= 12; ++i)
        zd::ui::RememberRecentFile("/v/" + std::to_string(i) + ".kqc");
    List want = Numbered(3, 12);
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(ReadRecentFiles(), want);
    // The oldest, opened again, moves to the front; nothing drops out.
    zd::ui::RememberRecentFile("/v/3.kqc");
    std::rotate(want.begin(), want.end() - 1, want.end());
    EXPECT_EQ(ReadRecentFiles(), want);

    // A relative name is kept as the file it named, whatever the folder later.
    zd::ui::RememberRecentFile("clips/../a b.kqc");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(ReadRecentFiles().front(), std::string(cwd) + "/a b.kqc");

    // Blanks and quotes at the ends survive the settings file.
    zd::ui::RememberRecentFile("/v/ 'quoted' ");
    EXPECT_EQ(ReadRecentFiles().front(), "/v/ 'quoted' ");

    // What the settings cannot hold whole is not remembered at all, rather
    // than remembered wrong.
    const List before = ReadRecentFiles();
    for (const std::string &unfit : {"/" + std::string(300, 'x') + ".kqc", std::string("/v/a\nb.kqc")})
        zd::ui::RememberRecentFile(unfit);
    EXPECT_EQ(ReadRecentFiles(), before);

    // Opening the newest file again changes nothing.
    zd::ui::RememberRecentFile(before.front());
    EXPECT_EQ(ReadRecentFiles(), before);
}

TEST(RecentFiles, HandEditsAreReadAsFarAsTheyMakeSense)
{
    UserSettings settings;
    const std::pair<const char *, const char *> lines[] = {
        {"file1", "/a.kqc"}, {"file2", "/b.kqc"}, {"file3", "/a.kqc"}, {"file5", "/c.kqc"}, {"order", "5 7 x 1 5 99"},
    };
    for (const auto &[key, value] : lines)
        inifunc::WriteUserString("recent", key, value);
    // The order names file5 and file1; file7 is empty, file3 repeats file1,
    // and file2, left out of the order, comes after it.
    EXPECT_EQ(ReadRecentFiles(), (List{"/c.kqc", "/a.kqc", "/b.kqc"}));
    zd::ui::RememberRecentFile("/d.kqc");
    zd::ui::RememberRecentFile("/b.kqc");
    EXPECT_EQ(ReadRecentFiles(), (List{"/b.kqc", "/d.kqc", "/c.kqc", "/a.kqc"}));
}

TEST(RecentFiles, OnlyAFileThatHasGoneIsForgotten)
{
    UserSettings settings;
    TempFile present(SolidClip({kRed}, 2));
    const std::string gone = MissingPath();
    zd::ui::RememberRecentFile(gone);
    zd::ui::RememberRecentFile(present.path());
    EXPECT_FALSE(zd::ui::ForgetMissingRecentFile(present.path()));
    EXPECT_TRUE(zd::ui::ForgetMissingRecentFile(gone));
    EXPECT_EQ(ReadRecentFiles(), (List{present.path()}));
    EXPECT_FALSE(zd::ui::ForgetMissingRecentFile("/not/in/the/list.kqc"));
}

class RecentMenuTest : public WindowFixture {
protected:
    QMenu *Recent() { return w->contextMenu()->findChild<QMenu *>(QStringLiteral("menuRecent")); }
    QStringList RecentPaths()
    {
        QStringList paths;
        for (QAction *a : Recent()->actions())
            paths << a->toolTip();
        return paths;
    }
    QString Message() const
    {
        return w->overlays().message()->isVisible() ? w->overlays().message()->text() : QString();
    }
    UserSettings settings;
};

TEST_F(RecentMenuTest, ListsTheFilesOpenedAndDropsOneThatHasGone)
{
    ASSERT_NE(Recent(), nullptr);
    EXPECT_FALSE(Recent()->isEnabled()) << "nothing opened yet";

    QTemporaryDir folder;
    const std::string first = QFile::encodeName(folder.filePath(QStringLiteral("first & one.kqc"))).toStdString();
    const std::string second = QFile::encodeName(folder.filePath(QStringLiteral("second.kqc"))).toStdString();
    for (const std::string &path : {first, second}) {
        TempFile clip(SolidClip({kRed, kGreen}, 2));
        ASSERT_EQ(std::rename(clip.path().c_str(), path.c_str()), 0);
    }
    OpenFile(first);
    OpenFile(second);
    ASSERT_TRUE(w->playback().loaded());
    EXPECT_TRUE(Recent()->isEnabled());
    EXPECT_EQ(RecentPaths(), (QStringList{QString::fromStdString(second), QString::fromStdString(first)}));
    QAction *firstItem = Recent()->findChild<QAction *>(QStringLiteral("menuRecent2"));
    ASSERT_NE(firstItem, nullptr);
    EXPECT_TRUE(firstItem->text().startsWith(QStringLiteral("&2 "))) << firstItem->text().toStdString();
    EXPECT_TRUE(firstItem->text().contains(QStringLiteral("first && one.kqc"))) << "an ampersand is shown, not a mnemonic";

    // Chosen, a file still there opens.
    firstItem->trigger();
    ASSERT_TRUE(WaitUntil([&] { return w->playback().fileName() == first; }));
    EXPECT_EQ(RecentPaths().first(), QString::fromStdString(first));

    // Chosen after it has gone, a file is named and leaves the list.
    ASSERT_EQ(std::remove(second.c_str()), 0);
    QAction *secondItem = Recent()->findChild<QAction *>(QStringLiteral("menuRecent2"));
    ASSERT_NE(secondItem, nullptr);
    secondItem->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !Message().isEmpty(); }));
    EXPECT_EQ(Message(), QStringLiteral("Cannot open second.kqc: no such file"));
    EXPECT_EQ(RecentPaths(), (QStringList{QString::fromStdString(first)}));
    EXPECT_EQ(errors.texts, QStringList());
}

} // namespace
