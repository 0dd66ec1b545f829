/*
 * Keeps an ordered table from keys and mouse gestures to commands and answers lookups in it.
 * Defaults fills a table from kDefaults; load passes a file's text to apply, which splits each
 * line, has ParseKey read the key and ParseCommand the rest, then changes the table through bind
 * or by erasing rows. A row is identified by its gesture and key together, since gesture rows all
 * carry an empty key. Lookups return the first match, so row order decides which of several keys
 * keyFor reports.
 */
#include "ui/commands/Bindings.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <utility>

namespace zd::ui {

namespace {

// Where a command has several keys, the earliest is the one keyFor returns: Ctrl+Q stands before
// Q, so Quit shows Ctrl+Q.
struct DefaultKey {
    const char *key;  // Qt's portable text; a gesture when it starts with '@'
    CommandId id;
    double number;
};

// In the order of the key list.
constexpr DefaultKey kDefaults[] = {
    {"Space", CommandId::PlayPause, 0},
    {".", CommandId::FrameStep, 0},
    {",", CommandId::FrameBackStep, 0},
    {"Right", CommandId::Seek, 5},
    {"Left", CommandId::Seek, -5},
    {"Home", CommandId::SeekStart, 0},
    {"End", CommandId::SeekEnd, 0},
    {"PgDown", CommandId::NextFile, 0},
    {"PgUp", CommandId::PreviousFile, 0},
    {">", CommandId::NextFile, 0},
    {"<", CommandId::PreviousFile, 0},
    {"]", CommandId::SpeedUp, 0},
    {"[", CommandId::SpeedDown, 0},
    {"{", CommandId::SpeedHalve, 0},
    {"}", CommandId::SpeedDouble, 0},
    {"Backspace", CommandId::SpeedReset, 0},
    {"F", CommandId::FullScreen, 0},
    {"@double", CommandId::FullScreen, 0},
    {"Esc", CommandId::LeaveFullScreen, 0},
    {"A", CommandId::KeepAspect, 0},
    {"+", CommandId::Zoom, 1},
    {"=", CommandId::Zoom, 1},
    {"-", CommandId::Zoom, -1},
    {"@CTRL+WHEEL_UP", CommandId::Zoom, 1},
    {"@CTRL+WHEEL_DOWN", CommandId::Zoom, -1},
    {"0", CommandId::ZoomReset, 0},
    {"S", CommandId::Screenshot, 0},
    {"Ctrl+O", CommandId::Open, 0},
    {"Ctrl+G", CommandId::GoTo, 0},
    {"Ctrl+B", CommandId::BarSpan, 0},
    {"Ctrl+Q", CommandId::Quit, 0},
    {"Q", CommandId::Quit, 0},
    {"I", CommandId::Stats, 0},
    {"L", CommandId::AbLoop, 0},
    {"Shift+L", CommandId::LoopFile, 0},
    {"F1", CommandId::Keys, 0},
    {"@right", CommandId::ContextMenu, 0},
};

// mpv's key names that Qt writes otherwise.
struct KeyAlias {
    const char *mpv;
    const char *qt;
};
// Normalised does not stop at a match, so a later row can match the result again. ENTER has to
// stand before KP_ENTER: the other way round, KP_ENTER would become Enter and then Return. SHARP
// names the # key, because apply skips a line that starts with #.
constexpr KeyAlias kAliases[] = {
    {"SPACE", "Space"}, {"ENTER", "Return"}, {"KP_ENTER", "Enter"}, {"ESC", "Esc"}, {"BS", "Backspace"},
    {"TAB", "Tab"},     {"DEL", "Del"},      {"INS", "Ins"},        {"PGUP", "PgUp"}, {"PGDWN", "PgDown"},
    {"UP", "Up"},       {"DOWN", "Down"},    {"LEFT", "Left"},      {"RIGHT", "Right"}, {"HOME", "Home"},
    {"END", "End"},     {"SHARP", "#"},
};

// Rewrites each part between plus signs on its own: "ctrl+pgup" gives Ctrl and PgUp, capitalising
// turns the latter into Pgup, and the replacement at the end restores Ctrl+PgUp. Empty parts stay
// empty, so "Ctrl++" survives the split and join.
QString Normalised(const QString &text)
{
    // "ctrl+o" and "Ctrl+o" both mean Ctrl+O; a lone letter stands for its key.
    QStringList parts = text.split(u'+');
    for (QString &part : parts) {
        for (const KeyAlias &alias : kAliases)
            if (part.compare(QLatin1StringView(alias.mpv), Qt::CaseInsensitive) == 0)
                part = QString::fromLatin1(alias.qt);
        if (part.size() == 1)
            part = part.toUpper();
        else if (!part.isEmpty())
            part = part.left(1).toUpper() + part.mid(1).toLower();
    }
    // Qt's portable names for these keep their inner capitals.
    QString joined = parts.join(u'+');
    // Has to follow the capitalising, which lowers the inner capital even of a name just taken
    // from kAliases.
    joined.replace(QStringLiteral("Pgup"), QStringLiteral("PgUp"));
    joined.replace(QStringLiteral("Pgdown"), QStringLiteral("PgDown"));
    return joined;
}

} // namespace

// Tries the gesture names first, then a key. A gesture succeeds with an empty key sequence and
// *gesture set; only nullopt means the text was not understood. gesture must not be null.
std::optional<QKeySequence> ParseKey(const QString &text, Gesture *gesture)
{
    *gesture = Gesture::None;
    const QString upper = text.toUpper();
    if (upper == QStringLiteral("MBTN_LEFT_DBL") || upper == QStringLiteral("DOUBLE-CLICK")) {
        *gesture = Gesture::DoubleClick;
        return QKeySequence();
    }
    if (upper == QStringLiteral("MBTN_RIGHT") || upper == QStringLiteral("RIGHT-CLICK")) {
        *gesture = Gesture::RightClick;
        return QKeySequence();
    }
    static constexpr std::pair<const char *, Gesture> kWheel[] = {
        {"WHEEL_UP", Gesture::WheelUp},
        {"WHEEL_DOWN", Gesture::WheelDown},
        {"CTRL+WHEEL_UP", Gesture::CtrlWheelUp},
        {"CTRL+WHEEL_DOWN", Gesture::CtrlWheelDown},
    };
    for (const auto &[name, wheel] : kWheel)
        if (upper == QLatin1StringView(name)) {
            *gesture = wheel;
            return QKeySequence();
        }
    if (text.isEmpty())
        return std::nullopt;
    // A single character is taken as it stands ("+" is a key, not a joiner).
    const QKeySequence key = text.size() == 1 ? QKeySequence(text.toUpper())
                                              : QKeySequence::fromString(Normalised(text), QKeySequence::PortableText);
    // The count is tested first because key[0] needs an entry. A sequence of several strokes is
    // refused too, since a row stands for one.
    if (key.count() != 1 || key[0].key() == Qt::Key_unknown)
        return std::nullopt;
    return key;
}

Bindings Bindings::Defaults()
{
    Bindings table;
    for (const DefaultKey &row : kDefaults) {
        Binding binding;
        const QString key = QString::fromLatin1(row.key);
        // ParseKey does not know these two markers, so they are matched here. Other @ rows go
        // through it without the @, and only the gesture it sets is kept.
        if (key == QStringLiteral("@double"))
            binding.gesture = Gesture::DoubleClick;
        else if (key == QStringLiteral("@right"))
            binding.gesture = Gesture::RightClick;
        else if (key.startsWith(u'@'))
            ParseKey(key.mid(1), &binding.gesture);
        else
            binding.key = QKeySequence::fromString(key, QKeySequence::PortableText);
        binding.command = Make(row.id, row.number);
        table.m_rows.push_back(binding);
    }
    return table;
}

void Bindings::bind(Binding binding)
{
    // A key bound again takes its new command in its old place in the list.
    for (Binding &row : m_rows) {
        if (row.gesture == binding.gesture && row.key == binding.key) {
            // The row keeps its place: binding F to screenshot leaves it ahead of the S row, so
            // keyFor then reports F for Screenshot.
            row.command = binding.command;
            return;
        }
    }
    m_rows.push_back(binding);
}

// Later lines win over earlier ones for the same key. With the defaults, "Right seek 10" gives the
// key Right and {Seek, 10}, which replaces the built-in 5. problems may be null; bad lines are
// then skipped silently.
void Bindings::apply(const QString &text, QStringList *problems)
{
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        const qsizetype hash = line.indexOf(QStringLiteral(" #"));
        if (hash >= 0)
            line.truncate(hash);
        // Trimming also removes the carriage return that splitting at \n leaves on CRLF lines.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype space = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
        const QString keyText = space < 0 ? line : line.left(space);
        const QString commandText = space < 0 ? QString() : line.mid(space + 1).trimmed();
        const auto problem = [&](const QString &what) {
            if (problems)
                problems->append(QStringLiteral("line %1: %2").arg(i + 1).arg(what));
        };
        Gesture gesture;
        const std::optional<QKeySequence> key = ParseKey(keyText, &gesture);
        if (!key) {
            problem(QStringLiteral("unknown key \"%1\"").arg(keyText));
            continue;
        }
        // Must come before ParseCommand, whose vocabulary lacks this word. Unbinding a key without
        // a row changes nothing and is no problem; a key bound again afterwards goes to the end of
        // the table.
        if (commandText.compare(QStringLiteral("ignore"), Qt::CaseInsensitive) == 0) {
            std::erase_if(m_rows, [&](const Binding &row) { return row.gesture == gesture && row.key == *key; });
            continue;
        }
        const std::optional<Command> command = ParseCommand(commandText);
        if (!command) {
            problem(commandText.isEmpty() ? QStringLiteral("no command for \"%1\"").arg(keyText)
                                          : QStringLiteral("unknown command \"%1\"").arg(commandText));
            continue;
        }
        bind(Binding{*key, gesture, *command});
    }
}

QString Bindings::UserFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zoduduzo/input.conf");
}

void Bindings::load(const QString &path, QStringList *problems)
{
    QFile file(path);
    if (!file.exists())
        return;
    // A key table is a few lines; anything larger is not one.
    constexpr qint64 kMaxBytes = 256 * 1024;
    // Checked before anything is applied, so a failure leaves the table as it was. A file of
    // exactly 262144 bytes still passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBytes) {
        if (problems)
            problems->append(file.size() > kMaxBytes ? QStringLiteral("the file is larger than 256 KiB")
                                                     : file.errorString());
        return;
    }
    apply(QString::fromUtf8(file.readAll()), problems);
}

std::optional<Command> Bindings::forKey(const QKeySequence &key) const
{
    // Without the gesture test an empty key sequence would match a gesture row, by default the
    // double-click one, and return FullScreen.
    for (const Binding &row : m_rows)
        if (row.gesture == Gesture::None && row.key == key)
            return row.command;
    return std::nullopt;
}

std::optional<Command> Bindings::forGesture(Gesture gesture) const
{
    for (const Binding &row : m_rows)
        if (row.gesture == gesture)
            return row.command;
    return std::nullopt;
}

QKeySequence Bindings::keyFor(const Command &command) const
{
    // The argument counts as well: by default {Seek, 5} gives Right, {Seek, -5} gives Left and
    // {Seek, 10} an empty sequence.
    for (const Binding &row : m_rows)
        if (row.gesture == Gesture::None && row.command == command)
            return row.key;
    return QKeySequence();
}

QString Bindings::KeyName(const Binding &binding)
{
    switch (binding.gesture) {
    case Gesture::DoubleClick:
        return QStringLiteral("Double-click");
    case Gesture::RightClick:
        return QStringLiteral("Right-click");
    case Gesture::WheelUp:
        return QStringLiteral("Wheel up");
    case Gesture::WheelDown:
        return QStringLiteral("Wheel down");
    case Gesture::CtrlWheelUp:
        return QStringLiteral("Ctrl+Wheel up");
    case Gesture::CtrlWheelDown:
        return QStringLiteral("Ctrl+Wheel down");
    case Gesture::None:
        break;
    }
    // NativeText is the platform's spelling for display and can differ from the portable text
    // ParseKey reads.
    return binding.key.toString(QKeySequence::NativeText);
}

} // namespace zd::ui
