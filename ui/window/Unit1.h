#pragma once
// Unit1: the player's main window, TFrmPlayer.
//
// The player's main window: the video area above a bottom bar with the Open and
// Play buttons, the position bar and the speed bar, and a File menu. It is a
// view: every control, key, mouse gesture, drop and the command line issue a
// command (ui/commands), the dispatcher carries it out, and the widgets show
// what the playback owner (ui/playback/Playback.h) says. The handlers keep
// their given names and issue their command. The widgets are the window's
// own; tests find them by their names (findChild) to check what is shown.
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

#include "container/TimeSpec.h"
#include "ui/commands/Bindings.h"
#include "ui/commands/Command.h"
#include "ui/texts/ScreenTexts.h"
#include "ui/window/StartOptions.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QMessageBox;
class QPushButton;
class QShortcut;
class QSlider;
class QTimer;
class QTranslator;
class VideoImage;

namespace zd::ui {
class ClipSaver;
class FrameSaver;
}

namespace zd::playback {
class Playback;
}
namespace zd::ui {
class Dispatcher;
class FullScreen;
class Overlays;
class SeekPreview;
}

class TFrmPlayer : public QMainWindow {
    Q_OBJECT

public:
    // A window with a playback owner and a dispatcher of its own.
    explicit TFrmPlayer(QWidget *parent = nullptr);
    // The window over an owner and a dispatcher its maker assembled (and keeps
    // alive longer than the window): the window registers its commands there.
    TFrmPlayer(zd::playback::Playback &playback, zd::ui::Dispatcher &commands, QWidget *parent = nullptr);
    ~TFrmPlayer() override;

    // The client-area geometry of the original layout.
    static constexpr int kClientWidth = 632;
    static constexpr int kClientHeight = 404;
    static constexpr int kMaxClientWidth = 1016;
    static constexpr int kMaxClientHeight = 652;
    static constexpr int kBottomBarHeight = 48;
    static constexpr int kLeftPanelWidth = 136;
    static constexpr int kRightPanelWidth = 183;

    // The Open-file dialog: it returns the chosen path, or an empty text when
    // the user cancels. Replaceable so that tests can answer it.
    static inline const QString OpenDialogFilter = QStringLiteral("Kqc File(*.kqc);;All files (*)");
    std::function<QString(QWidget *parent, const QString &filter)> OpenDialog;
    // The dialog the window uses unless replaced: it opens in the folder and at
    // the size it had when last closed (the user's own settings), and is
    // large enough by default to show its columns whole.
    static QString StandardOpenDialog(QWidget *parent, const QString &filter);
    // The Save dialog for "Save A-B as...": the chosen path, or an empty text
    // when the user cancels; `suggested` is where it starts. Replaceable, as
    // the Open dialog is.
    std::function<QString(QWidget *parent, const QString &suggested)> SaveClipDialog;
    static QString StandardSaveClipDialog(QWidget *parent, const QString &suggested);
    // The go-to prompt: the text typed, empty when the user cancels.
    // Replaceable, as the Open dialog is; unset, a plain input dialog asks.
    std::function<QString(QWidget *parent, const QString &title, const QString &prompt)> TimeDialog;
    // The saving of A-B (busy while it runs).
    zd::ui::ClipSaver &clipSaver() const { return *m_clipSaver; }

    // What the command line asks at start-up (OpenFromCommandLine); unless
    // set, the application's own arguments.
    void setStartOptions(zd::ui::StartOptions options) { m_start = std::move(options); }
    const zd::ui::StartOptions &startOptions() const { return m_start; }

    // Language state.
    std::string LanguageFile;  // language file name, 8-bit
    QString PauseCaption;
    QString PlayCaption;

    // The playback owner: the state the window shows.
    zd::playback::Playback &playback() const { return *m_playback; }
    // Every command goes through here.
    zd::ui::Dispatcher &commands() const { return *m_commands; }
    void run(const zd::ui::Command &command);
    void run(zd::ui::CommandId id, double number = 0) { run(zd::ui::Make(id, number)); }

    // The key and gesture table in force (the player's own with the user's
    // input.conf over it), and what reading input.conf found wrong.
    const zd::ui::Bindings &bindings() const { return m_bindings; }
    void setBindings(const zd::ui::Bindings &bindings);
    const QStringList &bindingProblems() const { return m_bindingProblems; }

    const zd::ui::ScreenTexts &texts() const { return m_texts; }
    zd::ui::Overlays &overlays() const { return *m_overlays; }
    zd::ui::SeekPreview &seekPreview() const { return *m_preview; }
    bool isFullScreenMode() const;
    QMessageBox *keyHelpBox() const;
    // The context menu as it would open now (rebuilt for the present state).
    QMenu *contextMenu();

    // Handlers. Each issues its command; the timer's runs a tick.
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

signals:
    // ApplyLanguage has applied the language file at `path` (bytes of the path).
    void languageApplied(const std::string &path);
    // A frame was saved by the screenshot command, as the file at `path`.
    void frameSaved(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    TFrmPlayer(zd::playback::Playback *playback, zd::ui::Dispatcher *commands, QWidget *parent);
    void buildComponents();
    void buildMenu();
    void layoutClient();
    void setVideoFillsClient(bool fill);
    void connectTrackBar(QSlider *bar, void (TFrmPlayer::*handler)());
    void connectPlayback();
    void registerCommands();
    void installKeys();
    void showKeyList();
    void setPlayButtonCaption(const QString &caption);
    void openPath(const std::string &path, bool keepOpen);
    void openWithDialog();
    void setLanguage(const std::string &stem);
    void loadQtTranslations(const QString &locale);
    void fitMenuHeight();
    void showSpeed();
    void showKeyHelp();
    void toggleKeepAspect();
    void saveFrame();
    void saveAb();
    void showLoop();
    void showContextMenu(const QPoint &globalPos);
    void showAbout();
    void applyTexts(const std::string &languagePath);
    // The position bar spans the whole recording (a recording of several
    // files, with that span chosen) or the file shown.
    bool barSpansRecording() const;
    void showPositionRange();
    // The go-to prompt: a time on the recording's timeline, in any form.
    void askForTime();
    bool filterVideoEvent(QEvent *event);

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
    // Never shown: Stop is a command of its own, and a hidden button would
    // only confuse a screen reader, so the button stays outside the window.
    std::unique_ptr<QPushButton> btnStop;
    QTimer *tm_video = nullptr;
    QFrame *Panel3 = nullptr;
    QLabel *lbSpeed = nullptr;
    QSlider *TrackBar2 = nullptr;
    QFrame *Panel4 = nullptr;
    QSlider *TrackBar1 = nullptr;
    QFrame *Panel5 = nullptr;
    QPushButton *btnOpen = nullptr;
    QPushButton *btnPlay = nullptr;

    zd::playback::Playback *m_playback = nullptr;
    zd::ui::Dispatcher *m_commands = nullptr;
    zd::ui::Bindings m_bindings;
    QStringList m_bindingProblems;
    std::vector<QShortcut *> m_keys;
    zd::ui::ScreenTexts m_texts;
    zd::ui::Overlays *m_overlays = nullptr;
    zd::ui::SeekPreview *m_preview = nullptr;
    zd::ui::FullScreen *m_fullScreen = nullptr;
    zd::ui::FrameSaver *m_saver = nullptr;
    zd::ui::ClipSaver *m_clipSaver = nullptr;
    QPointer<QMessageBox> m_help;
    QPointer<QMenu> m_menu;
    QTranslator *m_qtTranslator = nullptr;
    QWidget *m_client = nullptr;
    bool m_shown = false;
    bool m_videoFillsClient = false;
    int m_builtInMenuHeight = 0;
    int m_menuHeight = 0;
    // Files of a list passed over so far, each named over the video.
    int m_skips = 0;
    // The position bar's span as chosen (it spans a file when there is one).
    bool m_barSpansRecording = true;
    zd::ui::StartOptions m_start;
    // An error found while the position bar was held, shown on its release.
    std::exception_ptr m_heldFailure;
    // Stop leaves the Play button's caption and the menu's check mark alone.
    bool m_stopping = false;
};
