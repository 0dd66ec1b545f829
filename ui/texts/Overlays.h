#pragma once
// The texts over the video: the position readout, a message line and the
// playback statistics. They read what they show from the playback owner and
// never change playback.
//
// - The readout names the position for two seconds after a step, a seek, a
//   pause or a move of the mouse over the video, then fades out.
// - A message (a new speed, a saved frame, a refused file) stands at the foot
//   of the video, cut to its width. A sticky one stays until the next command.
// - The statistics stand in the corner opposite the readout, refreshed twice a
//   second while shown; they describe the file loaded now.

#include "ui/texts/ScreenTexts.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;
class QWidget;

namespace zd::playback {
class Playback;
}

namespace zd::ui {

// The overlay's message for an open refused with the reader's `reason`.
QString RefusalMessage(const ScreenTexts &texts, const QString &path, const QString &reason);

class Overlays : public QObject {
    Q_OBJECT

public:
    Overlays(QWidget *video, zd::playback::Playback *playback);

    void setTexts(const ScreenTexts &texts);
    const ScreenTexts &texts() const { return m_texts; }

    void showReadout();
    // ms 0: until the next command (see commandDone); byCommand: a command
    // that is still running shows it, so that command's end leaves it up.
    void showMessage(const QString &text, int ms = kMessageMs, bool byCommand = true);
    // A command has been carried out: a sticky message from before it goes.
    void commandDone();
    // The sticky message stays through the next command too (the start-up's
    // own Play is no action of the user's).
    void holdMessage();
    void toggleStats();

    QLabel *readout() const { return m_readout; }
    QLabel *message() const { return m_message; }
    QLabel *stats() const { return m_stats; }

    static constexpr int kReadoutHoldMs = 2000;
    static constexpr int kReadoutFadeMs = 400;
    static constexpr int kMessageMs = 3000;
    static constexpr int kStatsRefreshMs = 500;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *makeLabel(const char *name);
    QString readoutText(int frame) const;
    void placeReadout();
    void placeMessage();
    void refreshStats();

    QWidget *m_video;
    zd::playback::Playback *m_playback;
    ScreenTexts m_texts;
    QLabel *m_readout = nullptr;
    QGraphicsOpacityEffect *m_fade = nullptr;
    QPropertyAnimation *m_fadeOut = nullptr;
    QTimer *m_hold = nullptr;
    QLabel *m_message = nullptr;
    QString m_messageText;
    QTimer *m_messageHold = nullptr;
    bool m_wasPlaying = false;
    bool m_sticky = false;
    bool m_stickyFresh = false;
    QLabel *m_stats = nullptr;
    QTimer *m_statsRefresh = nullptr;
    QElapsedTimer m_lastStatsAt;
    std::uint64_t m_lastStatsFrames = 0;
};

} // namespace zd::ui
