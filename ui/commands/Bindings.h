#pragma once
// The binding table: which key or mouse gesture issues which command. It is the
// one list of keys: key handling, the context menu's shortcut column, the key
// list (F1 and the video area's tooltip) and the documents are made from it.
//
// A user may change it in $XDG_CONFIG_HOME/zoduduzo/input.conf, one binding a
// line, as mpv users do:
//   KEY COMMAND [ARGUMENT]      # a comment
// KEY is a key as Qt writes it ("Space", "Right", "Ctrl+O", "F1", "]") or an
// mpv name (SPACE, RIGHT, PGUP, ESC, MBTN_LEFT_DBL, MBTN_RIGHT, WHEEL_UP,
// Ctrl+WHEEL_DOWN ...); COMMAND is a command as Command.h names it;
// "ignore" unbinds the key. A line the player does not understand is reported
// and skipped; the rest of the file applies.

#include "ui/commands/Command.h"

#include <QKeySequence>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zd::ui {

// Mouse gestures over the video area that a binding can name. The wheel's
// gestures issue their command once for each notch.
enum class Gesture { None, DoubleClick, RightClick, WheelUp, WheelDown, CtrlWheelUp, CtrlWheelDown };

struct Binding {
    QKeySequence key;            // empty for a gesture
    Gesture gesture = Gesture::None;
    Command command;
};

class Bindings {
public:
    // The player's own bindings.
    static Bindings Defaults();

    // Applies the lines of an input.conf over the present table; every line
    // that cannot be applied adds one problem, naming its line number.
    void apply(const QString &text, QStringList *problems);

    // Reads the user's input.conf (none: nothing changes). A file that cannot
    // be read is one problem.
    void load(const QString &path, QStringList *problems);
    // $XDG_CONFIG_HOME/zoduduzo/input.conf.
    static QString UserFile();

    const std::vector<Binding> &rows() const { return m_rows; }

    std::optional<Command> forKey(const QKeySequence &key) const;
    std::optional<Command> forGesture(Gesture gesture) const;
    // The first key bound to exactly this command (empty when none), for a
    // menu's shortcut column.
    QKeySequence keyFor(const Command &command) const;

    // The text a key or gesture is written as in the key list.
    static QString KeyName(const Binding &binding);

private:
    void bind(Binding binding);
    std::vector<Binding> m_rows;
};

// A key as written in input.conf: Qt's own names and mpv's.
std::optional<QKeySequence> ParseKey(const QString &text, Gesture *gesture);

} // namespace zd::ui
