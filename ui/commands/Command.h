#pragma once
// The player's vocabulary: every action a user can take, by whatever way it
// arrives (a button, a menu item, a key, the mouse, a drop, the command line,
// the desktop's media controls), is one of these commands. Each has a name, as
// it is written in input.conf ("seek -5", "speed slow", "open-file /path"), and
// at most one argument.

#include <QString>

#include <optional>
#include <string_view>

namespace zd::ui {

enum class CommandId {
    Open,          // the Open dialog
    OpenFile,      // text: the path to open
    PlayPause,
    Play,
    Pause,
    Stop,
    SeekTo,        // text: a time on the recording's timeline (12.5, 1:05, #120)
    Seek,          // number: seconds, forward or back
    SeekStart,
    SeekEnd,
    FrameStep,
    FrameBackStep,
    Speed,         // number: 1 slow, 2 the file's rate, 3 double
    SpeedUp,
    SpeedDown,
    FullScreen,
    LeaveFullScreen,
    KeepAspect,
    Screenshot,
    Stats,
    Keys,
    Quit,
    Language,      // text: english or chinese
    About,
    ContextMenu,
    Raise,         // the window to the front (the desktop's media controls ask it)
    AbLoop,        // set A, then B, then clear the marks
    LoopFile,      // the whole clip loops, on / off
    SaveAb,        // the Save As dialog, then the frames from A through B into a file
    SpeedHalve,    // half the rate, down to 1/8 of the file's
    SpeedDouble,   // twice the rate, up to 16 times the file's
    SpeedReset,    // the file's own rate
    NextFile,      // the next file of the list, or of the folder
    PreviousFile,  // the previous one
    OpenFiles,     // text: the paths of a list, each ended by a NUL character
    Zoom,          // number: steps of 1.25x in (negative: out), about the pointer
    ZoomReset,     // back to the fitted picture
    SeekFrame,     // number: the frame of the file shown to show next
    GoTo,          // a prompt for a time to go to
    BarSpan,       // the position bar spans the whole recording, or the file shown
    Count
};

struct Command {
    CommandId id = CommandId::PlayPause;
    double number = 0;
    QString text;

    bool operator==(const Command &other) const = default;
};

// What a command's argument is.
enum class Argument { None, Integer, Number, Speed, Word, Path, Time };

struct CommandInfo {
    CommandId id;
    std::string_view name;
    Argument argument;
    bool repeats;                // held down, its key repeats
    std::u16string_view helpKey; // its line in the key list, in the language files' [extras]
    std::u16string_view helpEnglish;
};

const CommandInfo &InfoOf(CommandId id);

// "seek -5" -> {Seek, -5}; nothing when the name is unknown or the argument
// does not fit (a missing number, a speed that is none of slow, normal,
// double or 1..3).
std::optional<Command> ParseCommand(const QString &text);

// The inverse of ParseCommand: "seek -5", "speed slow".
QString CommandText(const Command &command);

// Shorthands for the commands most often issued from code.
inline Command Make(CommandId id, double number = 0)
{
    return Command{id, number, QString()};
}
inline Command MakeText(CommandId id, const QString &text)
{
    return Command{id, 0, text};
}

} // namespace zd::ui
