// The main window's layout, names, menus and size limits.

#include "tests/ui/UiTestSupport.h"

#include "ui/window/VideoImage.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>

#include <cstdio>

using namespace zdtest;
using zdtest::TempFile;

// Every component is reachable under its own name, with the settings the
// controller relies on.
TEST_F(PlayerTest, ComponentsAndMenus)
{
    const char *names[] = {"Shape1", "Panel1", "imgVideo", "Panel2", "Panel3", "lbSpeed",
                           "TrackBar2", "Panel4", "TrackBar1", "Panel5", "btnOpen", "btnPlay", "MainMenu1",
                           "file1", "Open", "Play1", "N1", "exit", "Language", "Help", "About", "tm_video"};
    for (const char *name : names)
        EXPECT_NE(w->findChild<QObject *>(QString::fromLatin1(name)), nullptr) << name;

    EXPECT_EQ(w->windowTitle(), QStringLiteral("ZoDuduzo"));
    // Stop is never shown: its button stays out of the window, where a screen
    // reader would offer it.
    EXPECT_EQ(w->findChild<QPushButton *>(QStringLiteral("btnStop")), nullptr);
    EXPECT_EQ(V(*w).tm_video->timerType(), Qt::PreciseTimer);
    EXPECT_FALSE(V(*w).tm_video->isActive());
    EXPECT_EQ(V(*w).TrackBar2->minimum(), 1);
    EXPECT_EQ(V(*w).TrackBar2->maximum(), 3);
    EXPECT_EQ(V(*w).TrackBar2->value(), 2);

    // File holds Open, Play, a separator and Exit; Language and Help stay hidden.
    const QList<QAction *> items = V(*w).file1->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0], V(*w).Open);
    EXPECT_EQ(items[1], V(*w).Play1);
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3], V(*w).exit);
    EXPECT_TRUE(V(*w).Play1->isCheckable());
    EXPECT_TRUE(V(*w).file1->menuAction()->isVisible());
    EXPECT_FALSE(V(*w).Language->menuAction()->isVisible());
    EXPECT_FALSE(V(*w).Help->menuAction()->isVisible());
    EXPECT_TRUE(V(*w).Language->actions().isEmpty());
    EXPECT_EQ(V(*w).Help->actions(), QList<QAction *>{V(*w).About});
    for (QAction *a : {V(*w).Open, V(*w).Play1, V(*w).exit, V(*w).About})
        EXPECT_TRUE(a->shortcut().isEmpty());
}

// The created window: the client area of the original layout, centred, with
// the video area black where no frame is drawn.
TEST_F(PlayerTest, CreatedSizeAndBackdrop)
{
    EXPECT_EQ(w->centralWidget()->size(), QSize(632, 404));
    EXPECT_EQ(V(*w).Panel1->size(), QSize(632, 356));
    EXPECT_EQ(V(*w).imgVideo->size(), QSize(630, 354));
    EXPECT_EQ(V(*w).Panel4->width(), 311);
    const QPoint centre = w->frameGeometry().center();
    const QPoint desktop = w->screen()->availableGeometry().center();
    EXPECT_LE((centre - desktop).manhattanLength(), 2);

    const QImage shot = w->centralWidget()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(316, 178), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::black));
}

// At every allowed size the bottom bar keeps its fixed panels and the position
// bar a 7-pixel margin on both sides; sizes beyond the limits stop at them.
TEST_F(PlayerTest, ResizeKeepsLayoutAndLimits)
{
    const int menu = w->height() - w->centralWidget()->height();
    struct Case {
        QSize asked, client;
    };
    const Case cases[] = {
        {{632, 404 + menu}, {632, 404}},    {{700, 500 + menu}, {700, 500}},
        {{1016, 652 + menu}, {1016, 652}},  {{3000, 3000}, {1016, 652}},
        {{100, 100}, {632, 404}},           {{900, 200}, {900, 404}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked.width());
        w->resize(c.asked);
        QCoreApplication::processEvents();
        EXPECT_EQ(w->centralWidget()->size(), c.client);
        EXPECT_EQ(V(*w).Panel2->height(), 48);
        EXPECT_EQ(V(*w).Panel2->width(), c.client.width());
        EXPECT_EQ(V(*w).Panel5->geometry(), QRect(1, 1, 136, 46));
        EXPECT_EQ(V(*w).Panel3->width(), 183);
        EXPECT_EQ(V(*w).Panel3->geometry().right(), c.client.width() - 2);
        EXPECT_EQ(V(*w).Panel4->width(), c.client.width() - 2 - 136 - 183);
        EXPECT_EQ(V(*w).TrackBar1->x(), 7);
        EXPECT_EQ(V(*w).TrackBar1->width(), V(*w).Panel4->width() - 14);
        EXPECT_EQ(V(*w).imgVideo->size(), QSize(c.client.width() - 2, c.client.height() - 48 - 2));
    }
}

// The standard Open dialog offers the container and every file, opens large
// enough for its columns, and comes back at the size and in the folder it was
// left in.
TEST_F(PlayerTest, OpenDialogRemembersItsSizeAndFolder)
{
    QTemporaryDir folder;
    TempFile clip(SolidClip({kGreen}, 2));
    struct Visit {
        QSize size;
        QString directory;
        QStringList filters;
    };
    std::vector<Visit> seen;
    auto answer = [&](const QString &resizeTo, QSize size) {
        QTimer::singleShot(0, [&seen, resizeTo, size] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen.push_back({dialog->size(), dialog->directory().absolutePath(), dialog->nameFilters()});
            dialog->setDirectory(resizeTo);
            dialog->resize(size);
            dialog->reject();
        });
    };
    answer(folder.path(), QSize(900, 600));
    EXPECT_EQ(TFrmPlayer::StandardOpenDialog(w.get(), TFrmPlayer::OpenDialogFilter), QString());
    answer(folder.path(), QSize(700, 450));
    TFrmPlayer::StandardOpenDialog(w.get(), TFrmPlayer::OpenDialogFilter);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].filters, (QStringList{QStringLiteral("Kqc File(*.kqc)"), QStringLiteral("All files (*)")}));
    EXPECT_GE(seen[0].size.width(), 800);
    EXPECT_EQ(seen[1].size, QSize(900, 600));
    EXPECT_EQ(seen[1].directory, QDir(folder.path()).absolutePath());
}

// A first argument that is not valid text is opened by its bytes.
TEST(CommandLine, FileNameBytesPassUntouched)
{
    QTemporaryDir folder;
    const std::string path = QFile::encodeName(folder.path()).toStdString() + "/clip-\xff\xfe.kqc";
    {
        const zdtest::Bytes bytes = SolidClip({kBlue}, 2);
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ErrorLog errors;
    TFrmPlayer w;
    Patient(w);
    w.setStartOptions({.arguments = QStringList{QStringLiteral("zoduduzo"), QFile::decodeName(QByteArray::fromStdString(path))},
                       .firstArgumentBytes = path});
    w.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.playback().loaded());
    EXPECT_EQ(w.playback().fileName(), path);
    EXPECT_TRUE(errors.texts.isEmpty());
    w.close();
    // The folder's own clean-up goes by Qt's file names, which cannot name
    // this one, so the test removes it by its bytes.
    EXPECT_EQ(std::remove(path.c_str()), 0);
}
