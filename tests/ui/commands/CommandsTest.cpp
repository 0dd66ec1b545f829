// The command vocabulary, the binding table with the user's input.conf, and
// the dispatcher: the one way every command is carried out.

#include "ui/commands/Bindings.h"
#include "ui/commands/Command.h"
#include "ui/commands/Dispatcher.h"
#include "ui/commands/ErrorBox.h"

#include "runtime/Exceptions.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <optional>

namespace {

using zd::ui::Bindings;
using zd::ui::Command;
using zd::ui::CommandId;
using zd::ui::Gesture;
using zd::ui::Make;
using zd::ui::MakeText;
using zd::ui::MakeText;

// Pins down the written form of commands, the key and gesture table built from it, and the running
// of handlers. ParseCommand turns text into an optional Command, and CommandText turns a command
// back. Bindings reads lines of key and command on top of its defaults and adds what it cannot use
// to a problem list, while the dispatcher calls the handler set for a command's id. Expected
// values come from Make and MakeText, so whole commands are compared, argument included. The error
// box hook is set apart from any dispatcher, so the test that sets it has to clear it again.
TEST(Commands, ParseTakesNamesAndArgumentsAsInputConfWritesThem)
{
    struct Case {
        const char *text;
        std::optional<Command> want;
    };
    // Names and speed words match in any case, and blanks around them are dropped. Speed words
    // become numbers: slow gives 1 and Double gives 3, while a bare 2 stays 2 and 4 is out of
    // range. The argument of seek-to is checked but kept as text, and open-file takes the rest of
    // the line, blanks included.
    const Case cases[] = {
        {"seek -5", Make(CommandId::Seek, -5)},
        {"  SEEK   10.5 ", Make(CommandId::Seek, 10.5)},
        {"seek-to 100", MakeText(CommandId::SeekTo, "100")},
        {"seek-to #120", MakeText(CommandId::SeekTo, "#120")},
        {"seek-to 1:02:03.5", MakeText(CommandId::SeekTo, "1:02:03.5")},
        {"seek-frame 100", Make(CommandId::SeekFrame, 100)},
        {"speed slow", Make(CommandId::Speed, 1)},
        {"speed Double", Make(CommandId::Speed, 3)},
        {"speed 2", Make(CommandId::Speed, 2)},
        {"play-pause", Make(CommandId::PlayPause)},
        {"open-file /tmp/a b.kqc", MakeText(CommandId::OpenFile, QStringLiteral("/tmp/a b.kqc"))},
        {"language chinese", MakeText(CommandId::Language, QStringLiteral("chinese"))},
        // What does not fit is no command.
        {"seek", std::nullopt},
        {"seek fast", std::nullopt},
        {"seek inf", std::nullopt},
        {"seek-to soon", std::nullopt},
        {"seek-to -3", std::nullopt},
        {"seek-frame 1.5", std::nullopt},
        {"speed fast", std::nullopt},
        {"speed 4", std::nullopt},
        {"play-pause now", std::nullopt},
        {"open-file", std::nullopt},
        {"frobnicate", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zd::ui::ParseCommand(QString::fromUtf8(c.text)), c.want);
    }
}

TEST(Commands, EveryCommandReadsBackFromItsText)
{
    // Running up to Count covers a new command as soon as it joins the enum; this needs the ids to
    // run from 0 without gaps.
    for (int i = 0; i < int(CommandId::Count); ++i) {
        const CommandId id = CommandId(i);
        Command command = Make(id);
        // Each kind gets a value its parser accepts: -7 is whole, so it serves both number kinds,
        // 3 is a valid speed, and the blank in "x y" shows that text is not cut at the first word.
        // A new kind of argument needs a case here.
        switch (zd::ui::InfoOf(id).argument) {
        case zd::ui::Argument::Integer:
        case zd::ui::Argument::Number:
            command.number = -7;
            break;
        case zd::ui::Argument::Speed:
            command.number = 3;
            break;
        case zd::ui::Argument::Word:
        case zd::ui::Argument::Path:
            command.text = QStringLiteral("x y");
            break;
        case zd::ui::Argument::Time:
            command.text = QStringLiteral("#12");
            break;
        case zd::ui::Argument::None:
            break;
        }
        const QString text = zd::ui::CommandText(command);
        EXPECT_EQ(zd::ui::ParseCommand(text), command) << text.toStdString();
    }
}

TEST(Bindings, InputConfRebindsUnbindsAndReportsWhatItCannotUse)
{
    Bindings table = Bindings::Defaults();
    QStringList problems;
    table.apply(QStringLiteral("# my keys\n"
                               "\n"
                               "x screenshot\n"
                               "RIGHT seek 10   # further\n"
                               "SPACE ignore\n"
                               "ctrl+s stats\n"
                               "PGUP seek 60\n"
                               "MBTN_LEFT_DBL stats\n"
                               "NOSUCHKEY quit\n"
                               "z frobnicate\n"
                               "k\n"
                               "+ speed-up\n"),
                &problems);
    struct Case {
        const char *key;
        std::optional<Command> want;
    };
    // Space is empty because ignore removes a binding; Z and K are empty because their lines were
    // refused.
    const Case keys[] = {
        {"X", Make(CommandId::Screenshot)},
        {"Right", Make(CommandId::Seek, 10)},
        {"Left", Make(CommandId::Seek, -5)}, // the rest of the table stays
        {"Space", std::nullopt},
        {"Ctrl+S", Make(CommandId::Stats)},
        {"PgUp", Make(CommandId::Seek, 60)},
        {"+", Make(CommandId::SpeedUp)},
        {"Z", std::nullopt},
        {"K", std::nullopt},
    };
    for (const Case &c : keys) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(table.forKey(QKeySequence::fromString(QString::fromLatin1(c.key))), c.want);
    }
    EXPECT_EQ(table.forGesture(Gesture::DoubleClick), Make(CommandId::Stats));
    EXPECT_EQ(table.forGesture(Gesture::RightClick), Make(CommandId::ContextMenu));
    // A key bound again keeps its place in the list (Space is gone before it).
    EXPECT_EQ(table.rows()[2].key, QKeySequence(Qt::Key_Right));
    EXPECT_EQ(table.rows()[3].key, QKeySequence(Qt::Key_Left));
    EXPECT_EQ(problems, (QStringList{QStringLiteral("line 9: unknown key \"NOSUCHKEY\""),
                                     QStringLiteral("line 10: unknown command \"frobnicate\""),
                                     QStringLiteral("line 11: no command for \"k\"")}));
}

TEST(Bindings, LoadsTheUsersFileAndNamesWhatIsWrongWithIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.conf"));
    Bindings table = Bindings::Defaults();
    QStringList problems;
    table.load(path, &problems); // none: nothing changes, nothing to say
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_EQ(table.rows().size(), Bindings::Defaults().rows().size());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The byte 0xff cannot occur in UTF-8, so the second line is the one problem, while the first
    // still takes effect and unbinds Q.
    file.write("q ignore\nQ quit\xff\n");
    file.close();
    table.load(path, &problems);
    EXPECT_FALSE(table.forKey(QKeySequence(Qt::Key_Q)));
    EXPECT_EQ(problems.size(), 1);

    // A huge file is no key table.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Read as a key table this would be a single long comment and give no problem, so the one
    // reported below must come from refusing the file itself.
    file.write(QByteArray(300 * 1024, '#'));
    file.close();
    problems.clear();
    table.load(path, &problems);
    EXPECT_EQ(problems.size(), 1);
}

TEST(Dispatcher, RunsTheHandlerInsideTheErrorBoxGuard)
{
    QStringList boxes;
    zd::ui::SetErrorBoxHook([&boxes](const QString &, const QString &text) { boxes << text; });
    zd::ui::Dispatcher dispatcher;
    QSignalSpy ran(&dispatcher, &zd::ui::Dispatcher::ran);
    QList<Command> seen;
    dispatcher.setHandler(CommandId::Seek, [&seen](const Command &c) { seen << c; });
    dispatcher.setHandler(CommandId::Stop, [](const Command &) { throw zd::Exception("Stream read error"); });

    dispatcher.run(CommandId::Seek, -5);
    dispatcher.run(CommandId::Stop);
    dispatcher.run(CommandId::Quit); // no handler: nothing happens
    EXPECT_EQ(seen, (QList<Command>{Make(CommandId::Seek, -5)}));
    // The exception's text has no full stop; the box adds it.
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Stream read error.")});
    // Seek and Stop both count, so the signal comes even when the handler throws; Quit, having no
    // handler, sends none.
    EXPECT_EQ(ran.count(), 2);
    // The hook holds a reference to the local list, so it has to go before the list does.
    zd::ui::SetErrorBoxHook({});
}

} // namespace
