// The key list comes from the binding table alone: the F1 box, the tooltip and
// the documents (README, the man page) all say what the table says.

#include "ui/commands/Bindings.h"
#include "ui/texts/KeyHelp.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

namespace {

using zd::ui::Bindings;
using zd::ui::KeyHelpLine;

// Flattens each help line to "keys = words", so a test can compare the whole list at once or look
// up one entry as plain text, such as "P = Pause".
QStringList Lines(const Bindings &bindings)
{
    QStringList lines;
    for (const KeyHelpLine &line : zd::ui::KeyHelpLines(bindings))
        lines << line.keys + QStringLiteral(" = ") + line.words;
    return lines;
}

// The path is relative to the source tree, not the working directory, so the test can run from
// anywhere. ZD_SOURCE_DIR has to be a string literal, as it is joined to "/" at compile time.
QString ReadSource(const char *relative)
{
    QFile file(QStringLiteral(ZD_SOURCE_DIR "/") + QString::fromLatin1(relative));
    // A failed open does not stop the test here: the read then gives an empty string, and the
    // caller's searches fail as well.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
    return QString::fromUtf8(file.readAll());
}

TEST(KeyHelp, OneLinePerCommandGroupInTableOrder)
{
    const QStringList lines = Lines(Bindings::Defaults());
    const QStringList want = {
        QStringLiteral("Space = Play / pause"),
        QStringLiteral(". / , = Next / previous frame while paused"),
        QStringLiteral("Right / Left = 5 seconds forward / back"),
        QStringLiteral("Home / End = First frame / last frame"),
        QStringLiteral("PgDown / PgUp / > / < = Next / previous file"),
        QStringLiteral("] / [ = Faster / slower"),
        QStringLiteral("{ / } = Half / double speed (1/8x to 16x)"),
        QStringLiteral("Backspace = Normal speed"),
        QStringLiteral("F / Double-click = Full screen on / off"),
        QStringLiteral("Esc = Leave full screen"),
        QStringLiteral("A = Keep aspect on / off"),
        QStringLiteral("+ / = / - / Ctrl+Wheel up / Ctrl+Wheel down = Zoom in / out around the pointer"),
        QStringLiteral("0 = Zoom back to the whole picture"),
        QStringLiteral("S = Save the frame as a picture"),
        QStringLiteral("Ctrl+O = Open a file"),
        QStringLiteral("Ctrl+G = Go to a time (asks for it)"),
        QStringLiteral("Ctrl+B = Position bar: whole recording / this file"),
        QStringLiteral("Ctrl+Q / Q = Quit"),
        QStringLiteral("I = Playback statistics on / off"),
        QStringLiteral("L = Set A / set B / clear the A-B loop"),
        QStringLiteral("Shift+L = Loop the whole clip on / off"),
        QStringLiteral("F1 = This list of keys"),
        QStringLiteral("Right-click = Menu"),
        QStringLiteral("Tab = Moves the focus; a focused bar takes the arrow keys, a focused button Space"),
        QStringLiteral("Drag = Move the picture while zoomed"),
        QStringLiteral("Drop a file = Open it"),
    };
    // Compares order, count and wording together, so a default binding added, moved or reworded
    // needs the same change in the list above.
    EXPECT_EQ(lines, want);
}

TEST(KeyHelp, UserBindingsShowWithTheirOwnArgument)
{
    Bindings table = Bindings::Defaults();
    // Four cases at once: x joins S on the existing screenshot line; UP gets a line of its own
    // ending in its argument, "(seek 60)"; SPACE was the only key for Play / pause, so ignoring it
    // drops that line; p brings in a command the default list does not show.
    table.apply(QStringLiteral("x screenshot\nUP seek 60\nSPACE ignore\np pause\n"), nullptr);
    const QStringList lines = Lines(table);
    EXPECT_FALSE(lines.contains(QStringLiteral("Space = Play / pause")));
    EXPECT_TRUE(lines.contains(QStringLiteral("S / X = Save the frame as a picture")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Up = 5 seconds forward / back (seek 60)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("P = Pause")));
    // Screen readers get the same list without markup.
    EXPECT_FALSE(zd::ui::KeyHelpPlain(table).contains(QRegularExpression(QStringLiteral("<[a-z/]"))));
    // The plain list puts a colon between keys and words, where Lines() puts " = ".
    EXPECT_TRUE(zd::ui::KeyHelpPlain(table).contains(QStringLiteral("P: Pause")));
}

// The documents are written by hand; this keeps them in step with the table.
TEST(KeyHelp, ReadmeAndManPageListTheTable)
{
    const QString readme = ReadSource("README.md");
    const QString man = ReadSource("man/zoduduzo.1");
    // Goes from the table to the documents only: a row that stands in a document but not in the
    // table does not fail here.
    for (const KeyHelpLine &line : zd::ui::KeyHelpLines(Bindings::Defaults())) {
        SCOPED_TRACE(line.keys.toStdString());
        // The match is exact, spaces included: the first default line must appear as "| Space |
        // Play / pause |".
        EXPECT_TRUE(readme.contains(QStringLiteral("| %1 | %2 |").arg(line.keys, line.words)));
        // troff: a line of keys in bold, the words on the next line.
        EXPECT_TRUE(man.contains(QStringLiteral(".B %1\n%2\n").arg(line.keys, line.words)));
    }
}

} // namespace
