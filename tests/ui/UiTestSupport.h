#pragma once
// Shared pieces of the window tests: clips of solid-colour frames, a window
// whose Open dialog and error box are answered by the test, and probes of what
// the reader holds and what the video area shows.

#include "tests/support/KqcFixtures.h"
#include "ui/window/Unit1.h"
#include "ui/playback/Playback.h"
#include "ui/window/VideoImage.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QString>
#include <QTemporaryDir>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace zdtest {

// The window's parts, found by their names: for checking what is shown, and
// for driving a control as a user does.
struct View {
    explicit View(const TFrmPlayer &w);
    QFrame *Panel1, *Panel2, *Panel3, *Panel4, *Panel5;
    QMenuBar *MainMenu1;
    QMenu *file1, *Language, *Help;
    QAction *Open, *exit, *Play1, *N1, *About;
    QWidget *Shape1;
    VideoImage *imgVideo;
    QTimer *tm_video;
    QLabel *lbSpeed;
    QSlider *TrackBar1, *TrackBar2;
    QPushButton *btnOpen, *btnPlay;
};
inline View V(const TFrmPlayer &w)
{
    return View(w);
}

// Records every error box instead of showing it.
class ErrorLog {
public:
    ErrorLog();
    ~ErrorLog();
    QStringList titles;
    QStringList texts;
};

// A text file's contents (empty when it cannot be read), and a text file
// written with its folders.
QString ReadText(const QString &path);
void WriteText(const QString &path, const QString &text);

// True while someone (the reader) holds the exclusive lock on the file.
bool ReaderHolds(const std::string &path);

// The frame period at the present speed in whole milliseconds (1000 div rate),
// as the speed table states it; 0 before the first open.
int PeriodMs(TFrmPlayer &w);

// One timer tick, delivered as the timer would: through the error guard.
void Tick(TFrmPlayer &w);

// A window of the tests: frames shown outside play are on screen when the
// command that asked for them returns.
void Patient(TFrmPlayer &w);

// The colour at the centre of the video area as it is drawn now.
QColor ShownColour(TFrmPlayer &w);
bool Near(const QColor &c, Rgb want, int tolerance = 40);

// A shown window with "Play"/"Pause" captions (from a language file of the
// test's own program folder), no command-line file and an Open dialog that
// answers with `nextChoice` (empty: cancel).
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QTemporaryDir programFolder;
    std::string savedProgramFolder;

    // Chooses `path` in the Open dialog (through the Open button).
    void OpenFile(const std::string &path);
    void Play();

    ErrorLog errors;
    std::unique_ptr<TFrmPlayer> w;
    QString nextChoice;
    int dialogShown = 0;
};

} // namespace zdtest
