#include "ui/window/FileType.h"

#include "runtime/Exceptions.h"
#include "runtime/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringList>

#include <atomic>

namespace zd::ui {

namespace {

std::atomic<bool> g_refreshCaches{true};

// Far beyond any real mimeapps.list; a larger one is left as it is.
constexpr qint64 kMaxMimeAppsListBytes = 4 << 20;

// The installable copies under resources/desktop/ are compiled in, so the
// registration writes exactly what a package would install.
QByteArray ResourceBytes(const QString &name)
{
    QFile f(QStringLiteral(":/desktop/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString ResourceText(const QString &name)
{
    return QString::fromUtf8(ResourceBytes(name));
}

// A file kept as a link (dotfile managers do that) stays a link, and one the
// user has made private stays private.
bool WriteFileAtomically(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    try {
        zd::OutputFile file(QFile::encodeName(path).toStdString(), {.followLink = true, .keepAttributes = true});
        file.write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        file.commit();
        return true;
    } catch (const zd::Exception &) {
        return false;
    }
}

// Leaves a file that already holds exactly these bytes alone, so a start that
// finds the registration in place neither rewrites it nor has the desktop
// rebuild its caches. Sets *changed when it writes.
bool WriteFileIfChanged(const QString &path, const QByteArray &bytes, bool *changed = nullptr)
{
    const QFileInfo info(path);
    if (info.isFile() && info.size() == bytes.size()) {
        QFile current(path);
        if (current.open(QIODevice::ReadOnly) && current.read(bytes.size()) == bytes)
            return true;
    }
    if (changed)
        *changed = true;
    return WriteFileAtomically(path, bytes);
}

void StartTool(const QString &tool, const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (!program.isEmpty())
        QProcess::startDetached(program, arguments);
}

} // namespace

QString DesktopExecProgram(const QString &programPath)
{
    QString quoted;
    quoted.reserve(programPath.size() + 8);
    quoted += u'"';
    for (const QChar c : programPath) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';

    // The value's own string escapes come on top of the quoting: a reader
    // undoes them first.
    QString value;
    value.reserve(quoted.size() + 8);
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\': value += QStringLiteral("\\\\"); break;
        case '\n': value += QStringLiteral("\\n"); break;
        case '\t': value += QStringLiteral("\\t"); break;
        case '\r': value += QStringLiteral("\\r"); break;
        case '%': value += QStringLiteral("%%"); break;
        default: value += c;
        }
    }
    return value;
}

QString DesktopEntryText(const QString &programPath)
{
    const QString exec = QStringLiteral("Exec=") + DesktopExecProgram(programPath) + QStringLiteral(" %f");
    QStringList lines = ResourceText(QStringLiteral("zoduduzo.desktop")).split(u'\n');
    bool replaced = false;
    for (QString &line : lines) {
        if (line.startsWith(QStringLiteral("Exec="))) {
            line = exec;
            replaced = true;
        }
    }
    if (!replaced) {
        // A template without an Exec line would register nothing useful.
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.insert(lines.size() - 1, exec);
        else
            lines << exec;
    }
    return lines.join(u'\n');
}

QString MimePackageText()
{
    return ResourceText(QStringLiteral("zoduduzo-mime.xml"));
}

QString SetDefaultApplication(const QString &mimeAppsList, const QString &mimeType, const QString &desktopId)
{
    QStringList lines = mimeAppsList.split(u'\n');
    // A file ending in a newline splits into a last empty piece; it comes back
    // with the join.
    const bool endsWithNewline = !mimeAppsList.isEmpty() && mimeAppsList.endsWith(u'\n');
    if (endsWithNewline || mimeAppsList.isEmpty())
        lines.removeLast();
    // Lines we add end the way the file's first line does.
    const QString cr = !lines.isEmpty() && lines.front().endsWith(u'\r') ? QStringLiteral("\r") : QString();
    const QString entry = mimeType + u'=' + desktopId + cr;
    // The last line gains the line end it lacked, as lines will follow it.
    if (!endsWithNewline && !lines.isEmpty() && !lines.back().endsWith(u'\r'))
        lines.back() += cr;

    auto isSectionHeader = [](const QString &line) { return line.trimmed().startsWith(u'['); };
    qsizetype section = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed() == QStringLiteral("[Default Applications]")) {
            section = i;
            break;
        }
    }
    if (section < 0) {
        if (!lines.isEmpty() && !lines.back().trimmed().isEmpty())
            lines << cr;
        lines << QStringLiteral("[Default Applications]") + cr << entry;
    } else {
        qsizetype lastContent = section;
        qsizetype i = section + 1;
        bool done = false;
        for (; i < lines.size() && !isSectionHeader(lines[i]); ++i) {
            const QString trimmed = lines[i].trimmed();
            if (trimmed.isEmpty())
                continue;
            lastContent = i;
            const qsizetype eq = trimmed.indexOf(u'=');
            if (eq > 0 && trimmed.left(eq).trimmed() == mimeType) {
                lines[i] = entry;
                done = true;
                break;
            }
        }
        if (!done)
            lines.insert(lastContent + 1, entry);
    }
    return lines.join(u'\n') + u'\n';
}

bool RegisterKqcFileType(const QString &programPath, bool refreshCaches)
{
    try {
        const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (dataHome.isEmpty() || configHome.isEmpty())
            return false;

        bool ok = true;
        bool mimeChanged = false;
        bool entryChanged = false;
        const QString mimeFolder = dataHome + QStringLiteral("/mime");
        const QString applications = dataHome + QStringLiteral("/applications");
        ok &= WriteFileIfChanged(mimeFolder + QStringLiteral("/packages/zoduduzo.xml"), MimePackageText().toUtf8(),
                                 &mimeChanged);
        ok &= WriteFileIfChanged(applications + u'/' + QString::fromLatin1(kDesktopId),
                                 DesktopEntryText(programPath).toUtf8(), &entryChanged);
        const QByteArray icon = ResourceBytes(QStringLiteral("zoduduzo.svg"));
        if (!icon.isEmpty())
            ok &= WriteFileIfChanged(dataHome + QStringLiteral("/icons/hicolor/scalable/apps/zoduduzo.svg"), icon);

        const QString listPath = configHome + QStringLiteral("/mimeapps.list");
        QString list;
        bool listReadable = true;
        const QFileInfo listInfo(listPath);
        if (listInfo.exists()) {
            // Only a regular file of a plausible size is read: opening a FIFO
            // would hold start-up until something wrote to it, and a device
            // may never end.
            QFile existing(listPath);
            listReadable = listInfo.isFile() && listInfo.size() <= kMaxMimeAppsListBytes &&
                           existing.open(QIODevice::ReadOnly);
            if (listReadable) {
                // A file that is not UTF-8 is the user's, not ours to rewrite:
                // its bytes would not survive the round trip.
                QStringDecoder decode(QStringDecoder::Utf8);
                list = decode(existing.read(kMaxMimeAppsListBytes));
                listReadable = !decode.hasError() && existing.error() == QFileDevice::NoError && existing.atEnd();
            }
        }
        if (listReadable)
            ok &= WriteFileIfChanged(listPath, SetDefaultApplication(list, QString::fromLatin1(kKqcMimeType),
                                                                     QString::fromLatin1(kDesktopId))
                                                   .toUtf8());
        else
            ok = false;

        if (refreshCaches && g_refreshCaches) {
            if (mimeChanged)
                StartTool(QStringLiteral("update-mime-database"), {mimeFolder});
            if (entryChanged)
                StartTool(QStringLiteral("update-desktop-database"), {applications});
        }
        return ok;
    } catch (...) {
        return false;
    }
}

void SetCacheRefreshEnabled(bool enabled)
{
    g_refreshCaches = enabled;
}

} // namespace zd::ui
