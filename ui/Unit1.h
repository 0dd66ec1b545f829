#pragma once
// Unit1: the player's main window, TFrmPlayer.
//
// The player's main window: the video area above a bottom bar with the Open and
// Play buttons, the position bar and the speed bar, and a File menu. Its
// handlers forward to the playback owner (ui/playback/Playback.h), and its
// widgets follow the owner's signals.
//
// Sizes. The window was laid out as a classic framed window whose outer size
// (640 x 458 at creation, limits 640 x 458 .. 1024 x 706) includes a 4-pixel
// border on each side, the caption and the menu bar: 8 pixels of width and 54 of
// height around a 632 x 404 client area. Here the window manager draws the
// border and the caption, and the menu bar is part of the Qt window, so the Qt
// window is sized as client area + menu bar: 632 x (404 + menu bar height) at
// creation, limits 632 x (404 + m) .. 1016 x (652 + m). The client area, and so
// every component inside it, keeps exactly the sizes of the original layout.
// The menu bar's height m is that of the captions applied last: a language
// whose script needs taller lines gets a taller menu bar, never a clipped one,
// and the window grows by the difference.

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QSlider;
class QTimer;
class VideoImage;

namespace zd::playback {
class Playback;
}

class TFrmPlayer : public QMainWindow {
    Q_OBJECT

public:
    explicit TFrmPlayer(QWidget *parent = nullptr);
    ~TFrmPlayer() override;

    // The client-area geometry of the original layout.
    static constexpr int kClientWidth = 632;
    static constexpr int kClientHeight = 404;
    static constexpr int kMaxClientWidth = 1016;
    static constexpr int kMaxClientHeight = 652;
    static constexpr int kBottomBarHeight = 48;
    static constexpr int kLeftPanelWidth = 136;
    static constexpr int kRightPanelWidth = 183;

    // Components, under their own names.
    QFrame *Panel1 = nullptr;
    QFrame *Panel2 = nullptr;
    QMenuBar *MainMenu1 = nullptr;
    QMenu *file1 = nullptr;
    QAction *Open = nullptr;
    QAction *exit = nullptr;
    QAction *Play1 = nullptr;
    QAction *N1 = nullptr;
    QMenu *Language = nullptr;
    QMenu *Help = nullptr;
    QAction *About = nullptr;
    QWidget *Shape1 = nullptr;
    VideoImage *imgVideo = nullptr;
    QPushButton *btnStop = nullptr;
    QTimer *tm_video = nullptr;
    QFrame *Panel3 = nullptr;
    QLabel *lbSpeed = nullptr;
    QSlider *TrackBar2 = nullptr;
    QFrame *Panel4 = nullptr;
    QSlider *TrackBar1 = nullptr;
    QFrame *Panel5 = nullptr;
    QPushButton *btnOpen = nullptr;
    QPushButton *btnPlay = nullptr;

    // The Open-file dialog: it returns the chosen path, or an empty text when
    // the user cancels. Replaceable so that tests can answer it.
    static inline const QString OpenDialogFilter = QStringLiteral("Kqc File(*.kqc);;All files (*)");
    std::function<QString(QWidget *parent, const QString &filter)> OpenDialog;
    // The dialog the window uses unless replaced: it opens in the folder and at
    // the size it had when last closed (the user's own settings), and is
    // large enough by default to show its columns whole.
    static QString StandardOpenDialog(QWidget *parent, const QString &filter);

    // The program's arguments (the first one is the program itself); taken from
    // the application at creation, replaceable by tests.
    QStringList Arguments;
    // The first argument's bytes as the program received them, when known: a
    // file name that is not valid text in the locale is opened as it stands.
    // They take the place of Arguments[1].
    std::optional<std::string> FirstArgumentBytes;

    // Language state.
    std::string LanguageFile;  // language file name, 8-bit
    QString PauseCaption;
    QString PlayCaption;

    // The playback owner: its state, and its commands for the extras.
    zd::playback::Playback &playback() const { return *m_playback; }

    // Handlers. They may throw; every connection runs them through the error
    // box guard (ui/ErrorBox.h).
    void FormCreate();
    void btnOpenClick();
    void btnStopClick();
    void btnPlayClick();
    void FormClose();
    void TrackBar2Change();
    void tm_videoTimer();
    void TrackBar1Change();
    void OpenClick();
    void Play1Click();
    void exitClick();
    void AboutClick();
    void Panel4Resize();
    void EnglishClick();
    void ChineseClick();
    void FormShow();
    void langClick(QObject *Sender);

    void OpenFromCommandLine();
    void ApplyLanguage(const std::string &name);
    void RegisterFileType();

    // Open for a path already chosen, by the dialog or otherwise (a file
    // dropped on the window): pauses, then opens and shows frame 0.
    void openChosenFile(const QString &path);

    // Full screen: the video area takes the whole client area, and the bottom
    // bar, whenever shown, lies over the picture. Lays the area out at once.
    void setVideoFillsClient(bool fill);

    // The playing rate at a speed-bar position (1 slow, 2 the file's rate,
    // 3 double), in frames per second.
    static int SpeedRate(std::uint16_t fps, int position);

signals:
    // An open (from the dialog, a drop or the command line) refused its file;
    // the state is left as a refusal leaves it, and this only lets the window
    // say so. reason: the reader's own words.
    void openRefused(const QString &path, const QString &reason);
    // ApplyLanguage has applied the language file at `path` (bytes of the path).
    void languageApplied(const std::string &path);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildComponents();
    void buildMenu();
    void layoutClient();
    void connectTrackBar(QSlider *bar, void (TFrmPlayer::*handler)());
    void connectPlayback();
    void setPlayButtonCaption(const QString &caption);
    void openPath(const std::string &path, bool keepOpen);
    void fitMenuHeight();

    zd::playback::Playback *m_playback = nullptr;
    QWidget *m_client = nullptr;
    bool m_shown = false;
    bool m_videoFillsClient = false;
    int m_builtInMenuHeight = 0;
    int m_menuHeight = 0;
    // Stop leaves the Play button's caption and the menu's check mark alone.
    bool m_stopping = false;
};
