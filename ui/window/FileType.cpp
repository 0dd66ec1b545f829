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

// A desktop entry's string value: only its escapes, no quoting. A program path
// always starts with '/', so no leading blank needs "\s".
QString DesktopStringValue(const QString &text)
{
    QString value;
    value.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': value += QStringLiteral("\\\\"); break;
        case '\n': value += QStringLiteral("\\n"); break;
        case '\t': value += QStringLiteral("\\t"); break;
        case '\r': value += QStringLiteral("\\r"); break;
        default: value += c;
        }
    }
    return value;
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

    // The value's own string escapes come on top of the quoting (a reader
    // undoes them first), and a '%' would otherwise be a field code.
    return DesktopStringValue(quoted).replace(u'%', QStringLiteral("%%"));
}

namespace {

// Replaces the line that sets key, or adds one before the file's final empty
// piece, so a template that lacks the key still gets it.
void SetEntryKey(QStringList &lines, const QString &key, const QString &line)
{
    const QString prefix = key + u'=';
    bool replaced = false;
    for (QString &l : lines) {
        if (l.startsWith(prefix)) {
            l = line;
            replaced = true;
        }
    }
    if (replaced)
        return;
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.insert(lines.size() - 1, line);
    else
        lines << line;
}

} // namespace

QString DesktopEntryText(const QString &programPath)
{
    QStringList lines = ResourceText(QStringLiteral("zoduduzo.desktop")).split(u'\n');
    // %U: the desktop hands over every chosen file, as a path or an address.
    SetEntryKey(lines, QStringLiteral("Exec"),
                QStringLiteral("Exec=") + DesktopExecProgram(programPath) + QStringLiteral(" %U"));
    SetEntryKey(lines, QStringLiteral("TryExec"), QStringLiteral("TryExec=") + DesktopStringValue(programPath));
    return lines.join(u'\n');
}

QString MimePackageText()
{
    return ResourceText(QStringLiteral("zoduduzo-mime.xml"));
}

namespace {

// mimeapps.list as lines, edited in place. Lines added end the way the file's
// first line does.
class MimeAppsLines {
public:
    explicit MimeAppsLines(const QString &text)
    {
        m_lines = text.split(u'\n');
        // A file ending in a newline splits into a last empty piece; it comes
        // back with the join.
        m_endsWithNewline = !text.isEmpty() && text.endsWith(u'\n');
        if (m_endsWithNewline || text.isEmpty())
            m_lines.removeLast();
        if (!m_lines.isEmpty() && m_lines.front().endsWith(u'\r'))
            m_cr = QStringLiteral("\r");
        // The last line gains the line end it lacked, as lines may follow it.
        if (!m_endsWithNewline && !m_lines.isEmpty() && !m_lines.back().endsWith(u'\r'))
            m_lines.back() += m_cr;
    }

    QString text() const { return m_lines.join(u'\n') + u'\n'; }

    // The desktop ids a key of a group lists, in order.
    QStringList ids(const QString &group, const QString &key) const
    {
        const qsizetype at = find(group, key);
        if (at < 0)
            return {};
        const QString line = m_lines[at].trimmed();
        QStringList ids;
        for (const QString &id : line.mid(line.indexOf(u'=') + 1).split(u';')) {
            if (!id.trimmed().isEmpty())
                ids << id.trimmed();
        }
        return ids;
    }

    // Sets key in group to value, replacing its line or adding one after the
    // group's last line of content (the group itself at the end of the file
    // when it is missing).
    void set(const QString &group, const QString &key, const QString &value)
    {
        const QString entry = key + u'=' + value + m_cr;
        const qsizetype at = find(group, key);
        if (at >= 0) {
            m_lines[at] = entry;
            return;
        }
        const qsizetype header = findGroup(group);
        if (header < 0) {
            if (!m_lines.isEmpty() && !m_lines.back().trimmed().isEmpty())
                m_lines << m_cr;
            m_lines << u'[' + group + u']' + m_cr << entry;
            return;
        }
        qsizetype lastContent = header;
        for (qsizetype i = header + 1; i < m_lines.size() && !isGroupHeader(m_lines[i]); ++i) {
            if (!m_lines[i].trimmed().isEmpty())
                lastContent = i;
        }
        m_lines.insert(lastContent + 1, entry);
    }

private:
    static bool isGroupHeader(const QString &line) { return line.trimmed().startsWith(u'['); }

    qsizetype findGroup(const QString &group) const
    {
        const QString header = u'[' + group + u']';
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].trimmed() == header)
                return i;
        }
        return -1;
    }

    qsizetype find(const QString &group, const QString &key) const
    {
        const qsizetype header = findGroup(group);
        if (header < 0)
            return -1;
        for (qsizetype i = header + 1; i < m_lines.size() && !isGroupHeader(m_lines[i]); ++i) {
            const QString trimmed = m_lines[i].trimmed();
            const qsizetype eq = trimmed.indexOf(u'=');
            if (eq > 0 && trimmed.left(eq).trimmed() == key)
                return i;
        }
        return -1;
    }

    QStringList m_lines;
    QString m_cr;
    bool m_endsWithNewline = false;
};

} // namespace

QString AssociateInMimeApps(const QString &mimeAppsList, const QString &mimeType, const QString &desktopId)
{
    MimeAppsLines list(mimeAppsList);
    const QString defaults = QStringLiteral("Default Applications");
    const QString added = QStringLiteral("Added Associations");
    const QStringList chosen = list.ids(defaults, mimeType);
    if (chosen.contains(desktopId) || list.ids(QStringLiteral("Removed Associations"), mimeType).contains(desktopId))
        return mimeAppsList;
    if (chosen.isEmpty()) {
        list.set(defaults, mimeType, desktopId);
    } else {
        QStringList associated = list.ids(added, mimeType);
        if (associated.contains(desktopId))
            return mimeAppsList;
        associated << desktopId;
        list.set(added, mimeType, associated.join(u';') + u';');
    }
    return list.text();
}

namespace {

// The program a desktop entry's Exec line runs: its first word, unquoted.
// Empty when the entry has no such line in its [Desktop Entry] group.
QString ExecProgram(const QString &entryText)
{
    bool inEntry = false;
    for (const QString &raw : entryText.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry || !line.startsWith(QStringLiteral("Exec")))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || line.left(eq).trimmed() != QStringLiteral("Exec"))
            continue;
        // The string escapes first, then the quoting of the command line.
        QString value;
        const QString escaped = line.mid(eq + 1).trimmed();
        for (qsizetype i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == u'\\' && i + 1 < escaped.size()) {
                const QChar next = escaped[++i];
                value += next == u's' ? QChar(u' ')
                         : next == u'n' ? QChar(u'\n')
                         : next == u't' ? QChar(u'\t')
                         : next == u'r' ? QChar(u'\r')
                                        : next;
            } else {
                value += escaped[i];
            }
        }
        QString program;
        if (value.startsWith(u'"')) {
            for (qsizetype i = 1; i < value.size() && value[i] != u'"'; ++i) {
                if (value[i] == u'\\' && i + 1 < value.size())
                    ++i;
                program += value[i];
            }
        } else {
            program = value.section(u' ', 0, 0);
        }
        return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return {};
}

// A desktop entry is far smaller than the bound of mimeapps.list.
QString ReadSmallFile(const QString &path)
{
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || info.size() > kMaxMimeAppsListBytes || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

bool InstalledSystemWide(const QString &programPath)
{
    const QString self = QFileInfo(programPath).canonicalFilePath();
    if (self.isEmpty())
        return false;
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    for (const QString &dataDir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        if (dataDir == userData)
            continue;
        // The first folder that holds the entry is the one the desktop uses.
        const QString entry = dataDir + QStringLiteral("/applications/") + QString::fromLatin1(kDesktopId);
        if (!QFileInfo::exists(entry))
            continue;
        const QString program = ExecProgram(ReadSmallFile(entry));
        if (program.isEmpty())
            return false;
        QStringList candidates;
        if (program.startsWith(u'/')) {
            candidates << program;
        } else if (!program.contains(u'/')) {
            // /usr/share's entry runs /usr/bin's program, whatever PATH says.
            candidates << QDir::cleanPath(dataDir + QStringLiteral("/../bin/") + program)
                       << QStandardPaths::findExecutable(program);
        }
        for (const QString &candidate : candidates) {
            if (!candidate.isEmpty() && QFileInfo(candidate).canonicalFilePath() == self)
                return true;
        }
        return false;
    }
    return false;
}

bool RegisterKqcFileType(const QString &programPath, bool refreshCaches)
{
    try {
        // The package's own entry, MIME type and icon serve every user; a copy
        // in the home would outlive the package and shadow it.
        if (InstalledSystemWide(programPath))
            return true;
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
            ok &= WriteFileIfChanged(listPath, AssociateInMimeApps(list, QString::fromLatin1(kKqcMimeType),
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
