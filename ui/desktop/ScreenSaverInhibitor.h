#pragma once
// Keeps the screen awake while a clip plays, and only then: the desktop's
// screen saver (org.freedesktop.ScreenSaver on the session bus) is asked to
// hold off when playback starts, and let go when it pauses, stops, reaches
// the end, cannot go on (a file that went away) or the program quits.
//
// The calls never wait on the screen saver while playing; the release at quit
// does, briefly, so that it is sent before the program ends. Without a bus or
// a screen saver nothing happens and nothing is reported.

#include <QObject>

#include <memory>

#include <optional>

class QDBusPendingCall;
class QDBusPendingCallWatcher;

namespace zd::playback {
class Playback;
}

namespace zd::desktop {

class ScreenSaverInhibitor : public QObject {
    Q_OBJECT

public:
    explicit ScreenSaverInhibitor(const zd::playback::Playback &playback, QObject *parent = nullptr);
    // Lets go of the screen saver, waiting a moment for the call to go out.
    ~ScreenSaverInhibitor() override;

    // Whether the screen saver holds off for us now.
    bool inhibited() const { return m_cookie.has_value(); }

private:
    void follow();
    void update();
    void inhibitAnswered(QDBusPendingCallWatcher *watcher);
    void release(bool wait);

    const zd::playback::Playback &m_playback;
    bool m_wanted = false;
    // A screen saver that refused, or none at all, is asked again only at the
    // next start of playback.
    bool m_gaveUp = false;
    QDBusPendingCallWatcher *m_pending = nullptr;  // an Inhibit not answered yet
    std::optional<unsigned> m_cookie;
    std::unique_ptr<QDBusPendingCall> m_releasing;   // the last UnInhibit sent
};

} // namespace zd::desktop
