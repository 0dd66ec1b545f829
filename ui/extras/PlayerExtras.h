#pragma once
// Keys, full screen, dropping a file and a position readout for the player's
// main window. They attach to a window that already exists: every command goes
// through the window's own controls (the Play/Pause handler, the position bar,
// the speed bar, the open step after the Open dialog) or the playback owner's
// commands (a paused frame step), run through the same error box guard as the
// window's own controls, so the state rules hold whichever way a command
// arrives. They read playback state from the owner, never from the reader.
//
// Keys (window-wide, but a focused bar keeps its arrows, Home, End and page
// keys, and a focused button its Space; the video area has the focus at start
// and after a click on it; no menu item gets a shortcut):
//   Space          play / pause
//   .  ,           next / previous frame while paused
//   Left  Right    5 seconds back / forward
//   Home  End      first frame / last frame
//   [  ]           slower / faster
//   F, double-click on the video   full screen on / off
//   Esc            leave full screen
//   A              keep aspect (letterbox in black) on / off
//   S              save the frame, decoded at full size, as a PNG
//   Ctrl+O         open a file;  Ctrl+Q, Q  quit
//   I              playback statistics (file, size, decode scale, rates, late
//                  frames, decode time, queue) on / off
//   F1             the list of keys
//   right-click on the video   the context menu
// In full screen the video area alone fills the screen and the pointer hides
// while it rests over the picture.

#include "ui/extras/ExtrasTexts.h"

#include <QElapsedTimer>
#include <QKeySequence>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>

class QEvent;
class QGraphicsOpacityEffect;
class QLabel;
class QMenu;
class QMimeData;
class QPoint;
class QPropertyAnimation;
class QShortcut;
class QSlider;
class QTimer;
class TFrmPlayer;

namespace zd::playback {
class Playback;
}

namespace zd::ui {

class PlayerExtras;

// Installs everything onto `window`; the extras live as long as the window.
PlayerExtras *AttachPlayerExtras(TFrmPlayer *window);

// The list of keys shown as the video area's tooltip and by F1.
QString KeyHelpText(const ExtrasTexts &texts = ExtrasTexts());

// The overlay's message for an open refused with the reader's `reason`.
QString RefusalMessage(const ExtrasTexts &texts, const QString &path, const QString &reason);

// The local file a drop would open: the first local file among the dragged
// URLs that is not a folder. Empty when there is none.
QString DroppedFile(const QMimeData *mime);

// True when `control` (a focused button or bar) uses `key` itself, so the
// window's key gives way: Space for a button, arrows, Home, End and the page
// keys for a bar.
bool ControlKeepsKey(const QObject *control, int key);

// How the window takes a drop that offers `possible`: Copy, else Link, never
// Move (some file managers delete the source after a Move). IgnoreAction when
// neither is offered.
Qt::DropAction DropActionFor(Qt::DropActions possible);

// The value of `bar` under the point `pos` (in the bar's coordinates), as a
// click there would choose it.
int SliderValueAt(const QSlider *bar, const QPoint &pos);

class PlayerExtras : public QObject {
    Q_OBJECT

public:
    explicit PlayerExtras(TFrmPlayer *window);

    // The commands behind the keys; each runs through the error box guard.
    void togglePlay();
    void stepFrame(int delta);
    void seekSeconds(int seconds);
    void seekToStart();
    void seekToEnd();
    void stepSpeed(int delta);
    void toggleFullScreen();
    void enterFullScreen();
    void leaveFullScreen();
    void showKeyHelp();
    void toggleStats();
    void openDroppedFile(const QString &path);
    void toggleKeepAspect();
    void saveFrame();
    // The context menu, built for the present state, at `globalPos`.
    QMenu *contextMenu();
    void showContextMenu(const QPoint &globalPos);
    // A short text over the video, for `ms` milliseconds.
    void showMessage(const QString &text, int ms = kMessageMs);

    bool isFullScreen() const { return m_fullScreen; }
    const ExtrasTexts &texts() const { return m_texts; }

    // The readout over the video: visible for two seconds after a frame step,
    // a seek, a pause or a move of the mouse over the video, then fading out.
    QLabel *overlay() const { return m_overlay; }
    QLabel *messageOverlay() const { return m_message; }
    // The small picture of the frame under the pointer on the position bar.
    QLabel *seekPreview() const { return m_preview; }
    // The frame the preview shows (-1: none yet).
    int previewFrame() const { return m_previewShown; }
    // Width of the preview picture in pixels.
    static constexpr int kPreviewWidth = 160;
    QMessageBox *keyHelpBox() const { return m_help; }
    QLabel *statsOverlay() const { return m_stats; }

    // How long the readout stays before it fades, and the fade, in ms.
    static constexpr int kReadoutHoldMs = 2000;
    static constexpr int kMessageMs = 3000;
    // How long the bottom bar stays in full screen after the mouse moved.
    static constexpr int kFullScreenBarMs = 2000;
    static constexpr int kReadoutFadeMs = 400;
    // How long the pointer rests over the full-screen picture before it hides.
    static constexpr int kCursorIdleMs = 1500;
    static constexpr int kStatsRefreshMs = 500;

signals:
    // The seek preview shows a new frame.
    void previewShown(int frame);
    // A frame was saved by S, as the file at `path`.
    void frameSaved(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QShortcut *addKey(const QKeySequence &key, bool autoRepeat, std::function<void()> command);
    void showReadout();
    void placeOverlay();
    void showBarTooltip(int value, const QPoint &globalPos);
    void showFrameWhilePaused(int frame);
    void refreshStats();
    void showSpeed();
    void chooseSpeed(int position);
    void requestPreview(int frame, const QPoint &globalPos);
    void startPreviewDecode();
    void placePreview();
    void hidePreview();
    void placeMessage();
    QString readoutText(int frame) const;
    void languageApplied(const std::string &path);

    TFrmPlayer *m_window;
    zd::playback::Playback *m_playback;
    // The watched controls, kept here so that events that arrive while the
    // window is being destroyed are told apart without reaching into it.
    QWidget *m_video;
    QSlider *m_bar;
    QShortcut *m_leaveKey = nullptr;
    QLabel *m_overlay = nullptr;
    QGraphicsOpacityEffect *m_fade = nullptr;
    QPropertyAnimation *m_fadeOut = nullptr;
    QTimer *m_hold = nullptr;
    QTimer *m_cursorIdle = nullptr;
    QPointer<QMessageBox> m_help;
    QLabel *m_stats = nullptr;
    QTimer *m_statsRefresh = nullptr;
    QLabel *m_message = nullptr;
    QTimer *m_messageHold = nullptr;
    QTimer *m_barHold = nullptr;
    QPointer<QMenu> m_menu;
    QLabel *m_preview = nullptr;
    int m_previewWanted = -1;   // the frame under the pointer
    int m_previewBusy = -1;     // the frame being decoded, -1 when none
    int m_previewShown = -1;
    unsigned m_previewFile = 0; // counts the opens, so a preview of an earlier file is told apart
    QPoint m_previewAt;
    ExtrasTexts m_texts;
    QElapsedTimer m_lastStatsAt;
    std::uint64_t m_lastStatsFrames = 0;

    // The window as it was before full screen.
    bool m_fullScreen = false;
    bool m_fullScreenReached = false; // the window has covered its screen since entering
    Qt::WindowStates m_savedState;
    QRect m_savedGeometry;
    QSize m_savedMinimum;
    QSize m_savedMaximum;
    bool m_savedMenuVisible = true;
    bool m_savedBarVisible = true;
    bool m_savedBarFill = false;
};

} // namespace zd::ui
