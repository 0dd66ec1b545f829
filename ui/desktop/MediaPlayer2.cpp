/*
 * Two D-Bus adaptors pass MPRIS property reads and calls on to MediaPlayer2. Reads that depend on
 * the file are worked out from Playback on the spot; calls become commands for the Dispatcher, and
 * this code learns their outcome from Playback's signals. Those signals take two ways:
 * scheduleChanges() gathers state changes into one sendChanges(), which compares a fresh snapshot
 * with m_sent, while positionMoved() compares each frame with m_lastFrame. Nothing is sent until
 * start() has taken a bus name, so a filled m_busName is the sign that the service is live.
 */
#include "ui/desktop/MediaPlayer2.h"

#include "ui/commands/Command.h"
#include "ui/commands/Dispatcher.h"
#include "ui/desktop/FileAddress.h"
#include "ui/playback/Playback.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cmath>

using zd::playback::Playback;
using zd::playback::Speed;
using zd::ui::CommandId;

namespace zd::desktop {

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
constexpr qlonglong kMicroseconds = 1000000;

// The root interface: who the player is and what it opens.
class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ yes)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ uriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ mimeTypes)

public:
    explicit RootAdaptor(MediaPlayer2 *player) : QDBusAbstractAdaptor(player), m_player(player) {}

    bool yes() const { return true; }
    bool no() const { return false; }
    QString identity() const { return QStringLiteral("ZoDuduzo"); }
    // The name of the desktop entry the player registers and installs.
    QString desktopEntry() const { return QStringLiteral("zoduduzo"); }
    QStringList uriSchemes() const { return {QStringLiteral("file")}; }
    QStringList mimeTypes() const { return {QStringLiteral("application/x-kqc")}; }

public slots:
    void Raise() { m_player->raise(); }
    void Quit() { m_player->quit(); }

private:
    MediaPlayer2 *m_player;
};

// The Player interface: playback, as the desktop's controls see it.
class PlayerAdaptor : public QDBusAbstractAdaptor, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ hasFile)
    Q_PROPERTY(bool CanPause READ hasFile)
    Q_PROPERTY(bool CanSeek READ hasFile)
    Q_PROPERTY(bool CanControl READ yes)

public:
    explicit PlayerAdaptor(MediaPlayer2 *player) : QDBusAbstractAdaptor(player), m_player(player) {}

    QString playbackStatus() const { return m_player->playbackStatus(); }
    double rate() const { return m_player->rate(); }
    void setRate(double rate) { m_player->setRate(rate); }
    double minimumRate() const { return m_player->minimumRate(); }
    double maximumRate() const { return m_player->maximumRate(); }
    QVariantMap metadata() const { return m_player->metadata(); }
    double volume() const { return 1.0; }
    qlonglong position() const { return m_player->position(); }
    bool hasFile() const { return m_player->hasFile(); }
    bool canGoNext() const { return m_player->canGoNext(); }
    bool canGoPrevious() const { return m_player->canGoPrevious(); }
    bool yes() const { return true; }

public slots:
    void Next() { m_player->next(); }
    void Previous() { m_player->previous(); }
    void PlayPause() { m_player->playPause(); }
    void Play() { m_player->play(); }
    void Pause() { m_player->pause(); }
    void Stop() { m_player->stop(); }
    void Seek(qlonglong offset) { m_player->seek(offset); }
    void SetPosition(const QDBusObjectPath &trackId, qlonglong position)
    {
        m_player->setPosition(trackId.path(), position);
    }
    void OpenUri(const QString &uri)
    {
        // An error reply needs the context of a D-Bus call, so calledFromDBus() is asked first;
        // after a direct C++ call the text is simply dropped.
        QString error;
        if (!m_player->openUri(uri, &error) && calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, error);
    }

private:
    MediaPlayer2 *m_player;
};

// The file's address with its path's bytes escaped as they are, so that a name
// that is not valid text still names the same file.
QString FileUrl(const std::string &path)
{
    QByteArray bytes = QByteArray::fromStdString(path);
    if (!bytes.startsWith('/'))
        bytes = QFile::encodeName(QDir::currentPath()) + '/' + bytes;
    return QStringLiteral("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
}

} // namespace

MediaPlayer2::MediaPlayer2(zd::ui::Dispatcher &commands, const Playback &playback, QObject *parent)
    : QObject(parent), m_commands(commands), m_playback(playback)
{
    // The adaptors must be children of this object: that is how ExportAdaptors finds them in
    // start(), and why nothing here deletes them.
    new RootAdaptor(this);
    new PlayerAdaptor(this);
    connect(&playback, &Playback::opened, this, [this] {
        // Each open gets a new number, even for the same file again, so a track id that a
        // controller kept from before no longer matches in setPosition(). Resetting m_lastFrame
        // keeps a first report of frame 0 from looking like a jump.
        ++m_track;
        m_lastFrame = 0;
        scheduleChanges();
    });
    connect(&playback, &Playback::stateChanged, this, &MediaPlayer2::scheduleChanges);
    connect(&playback, &Playback::speedChanged, this, &MediaPlayer2::scheduleChanges);
    connect(&playback, &Playback::refused, this, &MediaPlayer2::scheduleChanges);
    connect(&playback, &Playback::listChanged, this, &MediaPlayer2::scheduleChanges);
    connect(&playback, &Playback::positionChanged, this, &MediaPlayer2::positionMoved);
}

MediaPlayer2::~MediaPlayer2()
{
    // An empty name means start() was not called or did not succeed; a failed start has already
    // withdrawn its object, so there is nothing to undo.
    if (m_busName.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(m_busName);
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

bool MediaPlayer2::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object first: a controller that sees the name appear asks it at once.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    const QString base = QString::fromLatin1(kBusName);
    // registerService() fails when the name is held elsewhere. The process id makes the second
    // name distinct, and the first name that succeeds ends the loop.
    for (const QString &name : {base, base + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid())}) {
        if (bus.registerService(name)) {
            m_busName = name;
            break;
        }
    }
    if (m_busName.isEmpty()) {
        // Without a name the object must not stay exported, since the destructor cleans up only
        // when m_busName is set.
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    // The baseline for sendChanges(): later announcements hold only what differs from this
    // snapshot.
    m_sent = playerProperties();
    return true;
}

// ---------------------------------------------------------------------------
// Properties

bool MediaPlayer2::hasFile() const
{
    // A file still being opened counts as present, so the status reads Paused rather than Stopped
    // during an open, and seek() already passes its command on.
    return m_playback.loaded() || m_playback.opening();
}

QString MediaPlayer2::playbackStatus() const
{
    if (m_playback.playing())
        return QStringLiteral("Playing");
    return hasFile() ? QStringLiteral("Paused") : QStringLiteral("Stopped");
}

QString MediaPlayer2::trackId() const
{
    // MPRIS reserves the NoTrack path for "no current track", so a controller can tell it from a
    // real id.
    return hasFile() ? QStringLiteral("/org/zoduduzo/track/%1").arg(m_track) : kNoTrack;
}

QVariantMap MediaPlayer2::metadata() const
{
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId())));
    // With no file the map holds the track id alone; length, title and address are left out rather
    // than sent empty.
    if (!hasFile())
        return map;
    const std::string &path = m_playback.fileName();
    map.insert(QStringLiteral("mpris:length"), Microseconds(m_playback.frameCount(), m_playback.fps()));
    // completeBaseName() drops only the last suffix: "part.1.kqc" is titled "part.1".
    map.insert(QStringLiteral("xesam:title"),
               QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).completeBaseName());
    map.insert(QStringLiteral("xesam:url"), FileUrl(path));
    return map;
}

qlonglong MediaPlayer2::position() const
{
    return hasFile() ? Microseconds(m_playback.position(), m_playback.fps()) : 0;
}

double MediaPlayer2::rate() const
{
    const int fps = m_playback.fps();
    // MPRIS rates are relative to normal speed: a file of 10 frames per second played at 20
    // reports 2.0. The fps check avoids a division by zero and falls back to normal speed.
    return hasFile() && fps > 0 ? double(m_playback.rate()) / fps : 1.0;
}

double MediaPlayer2::minimumRate() const
{
    // Slow is three tenths of the file's rate, rounded to whole frames.
    const int fps = m_playback.fps();
    // Taken from the rounded frame rate so that the advertised minimum is one the player really
    // reaches: at 24 frames per second, 7.2 rounds to 7, and 7 / 24 is about 0.29 instead of 0.3.
    return hasFile() && fps > 0 ? double(Playback::SpeedRate(fps, Speed::Slow)) / fps : 0.3;
}

double MediaPlayer2::maximumRate() const
{
    return 2.0;
}

qlonglong MediaPlayer2::Microseconds(int frame, int fps)
{
    // The cast comes before the multiplication because frame 3000 already gives 3000000000, too
    // large for a 32-bit int. The division truncates: frame 1 at 30 frames per second is 33333.
    return fps > 0 ? qlonglong(frame) * kMicroseconds / fps : 0;
}

int MediaPlayer2::FrameAt(qlonglong microseconds, int fps)
{
    if (fps <= 0 || microseconds <= 0)
        return 0;
    // Adding half a second's worth rounds to the nearest frame and undoes the truncation in
    // Microseconds(): 33333 * 30 + 500000 = 1499990, which gives frame 1. Without the half it
    // would give 0, and a position read from the player would lead back to the frame before.
    return int((microseconds * fps + kMicroseconds / 2) / kMicroseconds);
}

// ---------------------------------------------------------------------------
// Calls

void MediaPlayer2::raise()
{
    m_commands.run(CommandId::Raise);
}

void MediaPlayer2::quit()
{
    m_commands.run(CommandId::Quit);
}

bool MediaPlayer2::canGoNext() const
{
    return m_playback.hasNextFile();
}

bool MediaPlayer2::canGoPrevious() const
{
    return m_playback.hasPreviousFile();
}

void MediaPlayer2::next()
{
    m_commands.run(CommandId::NextFile);
}

void MediaPlayer2::previous()
{
    m_commands.run(CommandId::PreviousFile);
}

void MediaPlayer2::playPause()
{
    m_commands.run(CommandId::PlayPause);
}

void MediaPlayer2::play()
{
    m_commands.run(CommandId::Play);
}

void MediaPlayer2::pause()
{
    m_commands.run(CommandId::Pause);
}

void MediaPlayer2::stop()
{
    m_commands.run(CommandId::Stop);
}

void MediaPlayer2::seek(qlonglong offset)
{
    // The command takes seconds where MPRIS sends microseconds, and the sign gives the direction:
    // -2500000 becomes -2.5. Dividing as doubles keeps the fraction.
    if (hasFile())
        m_commands.run(CommandId::Seek, double(offset) / double(kMicroseconds));
}

void MediaPlayer2::setPosition(const QString &id, qlonglong position)
{
    // A position meant for another file, or outside this one, is ignored.
    const int fps = m_playback.fps();
    // The id check stops a late call meant for the previous file from moving the new one. The
    // range includes both 0 and the full length.
    if (!hasFile() || id != trackId() || position < 0 || position > Microseconds(m_playback.frameCount(), fps))
        return;
    m_commands.run(CommandId::SeekFrame, FrameAt(position, fps));
}

bool MediaPlayer2::openUri(const QString &uri, QString *error)
{
    // Must outlive the string views below, which point into its bytes.
    const QByteArray bytes = uri.toUtf8();
    const LocalFile file = LocalPathOf(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    // LocalPathOf() accepts a plain path without an error, so the scheme needs a check of its own
    // here.
    if (!IsFileAddress(std::string_view(bytes.constData(), std::size_t(bytes.size())))) {
        *error = uri + QStringLiteral(": only file addresses can be opened");
        return false;
    }
    if (!file.error.empty()) {
        *error = QString::fromStdString(file.error);
        return false;
    }
    // Opened as from the command line: held open for the Play that follows.
    zd::ui::Command open =
        zd::ui::MakeText(CommandId::OpenFile, QFile::decodeName(QByteArray::fromStdString(file.path)));
    open.number = 1;
    m_commands.run(open);
    m_commands.run(CommandId::Play);
    // True says only that the address was accepted. run() returns nothing and shows a handler's
    // error itself, so a failed open is not reported to the caller.
    return true;
}

void MediaPlayer2::setRate(double rate)
{
    // NaN fails every comparison below and would end up choosing Normal, so it is turned away
    // first.
    if (!hasFile() || std::isnan(rate))
        return;
    // The interface asks a rate of 0 to pause.
    if (rate <= 0) {
        m_commands.run(CommandId::Pause);
        return;
    }
    // The nearest of the three speeds.
    const int fps = m_playback.fps();
    int best = int(Speed::Normal);
    double bestDistance = INFINITY;
    // The strict comparison lets the earlier speed win a tie: with speeds at 0.3, 1 and 2, a
    // request for 1.5 is 0.5 from both Normal and Double and stays Normal. When fps is 0 the
    // distances are infinite or NaN, none beats the starting INFINITY, and Normal is kept.
    for (const Speed speed : {Speed::Slow, Speed::Normal, Speed::Double}) {
        const double distance = std::abs(double(Playback::SpeedRate(fps, speed)) / fps - rate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int(speed);
        }
    }
    m_commands.run(CommandId::Speed, best);
}

// ---------------------------------------------------------------------------
// Signals

QVariantMap MediaPlayer2::playerProperties() const
{
    const bool file = hasFile();
    // MaximumRate, Volume and CanControl are constant and need no announcement. Position is left
    // out because it moves with each frame; controllers work it out from Rate and the Seeked
    // signal. A new property that can change must be added here, or controllers will not hear of
    // it.
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Rate"), rate()},
        {QStringLiteral("MinimumRate"), minimumRate()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("CanPlay"), file},
        {QStringLiteral("CanPause"), file},
        {QStringLiteral("CanSeek"), file},
        {QStringLiteral("CanGoNext"), canGoNext()},
        {QStringLiteral("CanGoPrevious"), canGoPrevious()},
    };
}

void MediaPlayer2::scheduleChanges()
{
    // An open reports in several signals; one announcement follows them all,
    // once the owner's state has settled.
    if (m_changesQueued || m_busName.isEmpty())
        return;
    // Set until sendChanges() runs, so further signals in the same turn of the event loop add no
    // second timer.
    m_changesQueued = true;
    QTimer::singleShot(0, this, &MediaPlayer2::sendChanges);
}

void MediaPlayer2::sendChanges()
{
    // Cleared before the state is read, so a change reported from here on queues a fresh round.
    m_changesQueued = false;
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (m_sent.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    m_sent = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // Qt does not send PropertiesChanged for adaptors by itself, so it is built by hand: the
    // interface, the changed values, then the names of invalidated properties, an empty list
    // because every change carries its value.
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

void MediaPlayer2::positionMoved(int frame)
{
    // Play moves one frame at a time; anything else is a jump the desktop
    // cannot foresee from the rate.
    const bool onward = m_playback.playing() && frame == m_lastFrame + 1;
    const bool moved = frame != m_lastFrame;
    // Stored before the early return, so tracking stays right through silent frames and before
    // start(). While playing, 41 to 42 is silent, but 42 back to 0 is a jump; while paused, even
    // 41 to 42 is announced.
    m_lastFrame = frame;
    if (!moved || onward || m_busName.isEmpty())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), kPlayerInterface, QStringLiteral("Seeked"));
    // Seeked carries the new absolute position, not the distance moved.
    signal << Microseconds(frame, m_playback.fps());
    QDBusConnection::sessionBus().send(signal);
}

} // namespace zd::desktop

#include "MediaPlayer2.moc"
