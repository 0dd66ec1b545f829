#pragma once
// The player's MPRIS 2 service on the session bus, so that the desktop's media
// controls, media keys and playerctl drive it as they drive any player.
//
// - Name: org.mpris.MediaPlayer2.zoduduzo; when another player already holds
//   it, org.mpris.MediaPlayer2.zoduduzo.instance<pid>.
// - Every call becomes a command of the player's vocabulary, carried out by the
//   window's dispatcher like a key or a menu item (and shown in the error box
//   like them when it fails). The service itself changes nothing.
// - Properties are read from the playback owner when asked; its signals raise
//   PropertiesChanged for what changed, and a jump of the position (a seek, a
//   step, the rewind at the end) raises Seeked.
// - Times are microseconds: frame n of a file at r frames per second is at
//   n * 1000000 / r, whatever the playing speed; the length is the frame count
//   at the same rate.
// - No list yet: Next and Previous do nothing and CanGoNext/CanGoPrevious are
//   false. A file has no sound, so Volume stays 1.
// Without a session bus, start() returns false and nothing else happens.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

namespace zd::ui {
class Dispatcher;
}
namespace zd::playback {
class Playback;
}

namespace zd::desktop {

class MediaPlayer2 : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kBusName = "org.mpris.MediaPlayer2.zoduduzo";
    static constexpr const char *kObjectPath = "/org/mpris/MediaPlayer2";

    MediaPlayer2(zd::ui::Dispatcher &commands, const zd::playback::Playback &playback, QObject *parent = nullptr);
    ~MediaPlayer2() override;

    // Takes a name on the session bus and serves it. False, silently, when
    // there is no bus or no name could be had.
    bool start();
    // The name taken by start(); empty before, or when none.
    const QString &busName() const { return m_busName; }

    // What the properties say now.
    QString playbackStatus() const;   // Playing, Paused or Stopped
    QVariantMap metadata() const;
    qlonglong position() const;       // microseconds
    double rate() const;
    double minimumRate() const;
    double maximumRate() const;
    bool hasFile() const;
    // A next / previous file of the list, or of the folder of a file alone.
    bool canGoNext() const;
    bool canGoPrevious() const;
    // The track id of the file loaded now.
    QString trackId() const;

    // Frames and microseconds at the file's own rate.
    static qlonglong Microseconds(int frame, int fps);
    static int FrameAt(qlonglong microseconds, int fps);

    // The calls, as commands. Each does nothing without a file where the
    // interface says so.
    void raise();
    void quit();
    void next();
    void previous();
    void playPause();
    void play();
    void pause();
    void stop();
    void seek(qlonglong offset);
    void setPosition(const QString &trackId, qlonglong position);
    // False when the address names no local file (nothing is run then).
    bool openUri(const QString &uri, QString *error);
    void setRate(double rate);

private:
    void scheduleChanges();
    void sendChanges();
    void positionMoved(int frame);
    QVariantMap playerProperties() const;

    zd::ui::Dispatcher &m_commands;
    const zd::playback::Playback &m_playback;
    QString m_busName;
    bool m_changesQueued = false;
    QVariantMap m_sent;            // the Player properties as last announced
    int m_lastFrame = 0;           // the position as last seen
    std::uint64_t m_track = 0;     // counts the files opened, for track ids
};

} // namespace zd::desktop
