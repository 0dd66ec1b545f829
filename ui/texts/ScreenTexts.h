#pragma once
// The texts the player shows on screen beside the window's captions: the key
// list's words, the readout, the overlay messages, the statistics and the
// context menu. They come from the [extras] section of the language file the
// window applied; a file or key that is missing leaves the English text, and a
// key present with an empty value stays empty.

#include "ui/commands/Command.h"

#include <QString>

#include <array>
#include <string>

namespace zd::ui {

enum class Text {
    // The key list's line about Tab, which is no command of ours.
    KeyTab,
    // Readout: "%1" is the frame number, "%2" the frame count.
    ReadoutFrame,
    // Overlay messages; "%1" is the file's name.
    CannotOpenNotKqc, CannotOpenInUse, CannotOpenMissing, CannotOpenDenied,
    // "%1" the file's name, "%2" the reader's reason.
    CannotOpenReason,
    SpeedMessage, SpeedSlow, SpeedNormal, SpeedDouble, FrameSaved, FrameNotSaved, SaveBusy,
    // Context menu.
    MenuOpen, MenuRecent, MenuPlay, MenuPause, MenuSpeed, MenuFullScreen, MenuKeepAspect, MenuLanguage, MenuEnglish,
    MenuChinese, MenuAbout, MenuKeys,
    // Statistics overlay.
    StatsNoFile, StatsSize, StatsRate, StatsLate, StatsDecode, StatsQueue,
    // A problem with the user's key bindings; "%1" what it is.
    BindingProblem,
    // A-B marks and loops; "%1" and "%2" are times.
    LoopASet, LoopAb, LoopAbOff, LoopFileOn, LoopFileOff,
    // Saving A-B: the menu item, the dialog's title, progress ("%1" percent),
    // the outcome ("%1" the file's name, "%2" the reason).
    MenuSaveAb, SaveAbTitle, SaveAbProgress, SaveAbDone, SaveAbFailed, SaveAbBusy,
    // Statistics: frames skipped to keep the clock; the readout's speed ("%1" the factor).
    StatsSkipped, ReadoutSpeed,
    // Lists: the readout's place in the list ("%1" the file's number, "%2"
    // how many), the ends of a list or folder, the context menu's items.
    ReadoutFile, NoNextFile, NoPreviousFile, MenuNextFile, MenuPreviousFile,
    // Zoom: the message ("%1" the factor) and the key list's line about
    // dragging the picture.
    ZoomMessage, KeyDrag,
    // A recording of several files: the readout's line with both times ("%1"
    // the recording's time, "%2" its length, "%3" the file's name, "%4" its
    // time, "%5" its length); the go-to prompt's title, its question, and its
    // answer to what is no time ("%1"); the position bar's span.
    ReadoutRecording, GoToTitle, GoToPrompt, GoToInvalid, BarSpansRecording, BarSpansFile,
    // A recording whose index was rebuilt from its frames ("%1" the file's name).
    IndexRebuilt,
    Count
};

class ScreenTexts {
public:
    ScreenTexts();

    // Reads the section from the language file at `path` (bytes of the path).
    void load(const std::string &path);

    const QString &operator[](Text which) const { return m_texts[std::size_t(which)]; }
    // A command's words in the key list.
    const QString &words(CommandId id) const { return m_words[std::size_t(id)]; }

    // The Qt locale the language file names for Qt's own texts ("zh_CN"),
    // empty when it names none.
    const QString &locale() const { return m_locale; }

    // Keys the last load did not find (their English text stands in).
    int missing() const { return m_missing; }

    // The English text, whatever was loaded.
    static QString english(Text which);

private:
    std::array<QString, std::size_t(Text::Count)> m_texts;
    std::array<QString, std::size_t(CommandId::Count)> m_words;
    int m_missing = 0;
    QString m_locale;
};

} // namespace zd::ui
