/*
 * Mirrors the playing state in a pair of D-Bus calls, Inhibit and UnInhibit. follow() records the
 * goal in m_wanted and update() moves the actual state towards it, so a change that comes while an
 * Inhibit is unanswered is settled when inhibitAnswered() calls update() again. The cookie from
 * the reply is needed to let go, and m_cookie keeps it until release().
 */
#include "ui/desktop/ScreenSaverInhibitor.h"

#include "ui/playback/Playback.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace zd::desktop {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// A screen saver that does not answer in this time is taken as none.
constexpr int kCallTimeoutMs = 2000;

QDBusMessage Call(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(const zd::playback::Playback &playback, QObject *parent)
    : QObject(parent), m_playback(playback)
{
    connect(&playback, &zd::playback::Playback::stateChanged, this, &ScreenSaverInhibitor::follow);
    follow();
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    m_wanted = false;
    if (m_pending) {
        // The cookie of an Inhibit still on its way is needed to let go.
        m_pending->waitForFinished();
        QDBusPendingReply<unsigned> reply = *m_pending;
        if (reply.isValid())
            m_cookie = reply.value();
        delete m_pending;
        m_pending = nullptr;
    }
    release(true);
    // A release sent while the window closed must leave before the program
    // does.
    if (m_releasing)
        m_releasing->waitForFinished();
}

void ScreenSaverInhibitor::follow()
{
    const bool wanted = m_playback.playing();
    // stateChanged may arrive with the playing state unchanged; only a real flip goes further.
    if (wanted == m_wanted)
        return;
    m_wanted = wanted;
    if (wanted)
        m_gaveUp = false;
    update();
}

void ScreenSaverInhibitor::update()
{
    if (!m_wanted) {
        release(false);
        return;
    }
    // At most one Inhibit is held or on its way, so one cookie is enough. Pausing and resuming
    // before the answer reuses the pending call.
    if (m_cookie || m_pending || m_gaveUp)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_gaveUp = true;
        return;
    }
    QDBusMessage inhibit = Call(QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("zoduduzo") << QStringLiteral("Playing a video");
    m_pending = new QDBusPendingCallWatcher(bus.asyncCall(inhibit, kCallTimeoutMs), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this, &ScreenSaverInhibitor::inhibitAnswered);
}

void ScreenSaverInhibitor::inhibitAnswered(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    if (watcher != m_pending)
        return;
    // Left set, it would make update() believe a call is still on its way and never ask again.
    m_pending = nullptr;
    QDBusPendingReply<unsigned> reply = *watcher;
    // A failed reply sets m_gaveUp before update() runs, which would otherwise repeat the call at
    // once.
    if (reply.isValid())
        m_cookie = reply.value();
    else
        m_gaveUp = true;
    // Playback may have paused while the call was on its way.
    update();
}

void ScreenSaverInhibitor::release(bool wait)
{
    if (!m_cookie)
        return;
    QDBusMessage uninhibit = Call(QStringLiteral("UnInhibit"));
    uninhibit << *m_cookie;
    // Forgotten as soon as the message holds it, so a second release() does nothing and the next
    // start asks for a new one.
    m_cookie.reset();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (wait)
        bus.call(uninhibit, QDBus::Block, kCallTimeoutMs);
    else
        m_releasing = std::make_unique<QDBusPendingCall>(bus.asyncCall(uninhibit, kCallTimeoutMs));
}

} // namespace zd::desktop
