// A stand-in for the desktop's screen saver on a private session bus: it takes
// the name org.freedesktop.ScreenSaver, answers Inhibit with a fresh cookie and
// UnInhibit with nothing, and writes one line a call on stdout
// ("Inhibit 1 zoduduzo Playing a video", "UnInhibit 1"), so that a test reads
// what the player asked and when. "ready" says it serves.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

class ScreenSaver : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.ScreenSaver\">"
                              "<method name=\"Inhibit\"><arg name=\"application_name\" type=\"s\" direction=\"in\"/>"
                              "<arg name=\"reason_for_inhibit\" type=\"s\" direction=\"in\"/>"
                              "<arg name=\"cookie\" type=\"u\" direction=\"out\"/></method>"
                              "<method name=\"UnInhibit\"><arg name=\"cookie\" type=\"u\" direction=\"in\"/></method>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != kInterface)
            return false;
        const QList<QVariant> args = message.arguments();
        if (message.member() == QStringLiteral("Inhibit") && args.size() == 2) {
            ++m_cookie;
            std::printf("Inhibit %u %s %s\n", m_cookie, qPrintable(args[0].toString()), qPrintable(args[1].toString()));
            std::fflush(stdout);
            connection.send(message.createReply(QVariant::fromValue(m_cookie)));
            return true;
        }
        if (message.member() == QStringLiteral("UnInhibit") && args.size() == 1) {
            std::printf("UnInhibit %u\n", args[0].toUInt());
            std::fflush(stdout);
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    unsigned m_cookie = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    ScreenSaver saver;
    if (!bus.isConnected() ||
        !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver) ||
        !bus.registerService(kInterface)) {
        std::fprintf(stderr, "screen saver stand-in: no session bus, or the name is taken\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
