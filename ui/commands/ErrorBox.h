#pragma once
// The application's default error box. Every event handler of the player runs
// through Guarded(): an error that leaves a handler ends that handler only, is
// shown here, and the program runs on. No exception ever unwinds through Qt's
// own frames.

#include <QString>

#include <functional>

namespace zd::ui {

// The caption of the box: the program file's name up to its first period, its
// first letter as the file has it and every later letter lower case
// ("zoduduzo" -> "zoduduzo", "ZoDuduzo.exe" -> "Zoduduzo").
QString ApplicationTitleFor(const QString &programFile);
QString ApplicationTitle();

// The text the box shows: the message, with a period added when its last
// character sorts after "." (so "Stream read error" gains one and "Done." or
// "Why?" do not).
QString ErrorBoxText(const QString &message);

// Tests observe the box instead of clicking it away: while a hook is set it
// receives the caption and the text and no window is shown.
using ErrorBoxHook = std::function<void(const QString &title, const QString &text)>;
void SetErrorBoxHook(ErrorBoxHook hook);

// Shows the box for one message (modal; returns when the user has closed it).
void ShowErrorBox(const QString &message);

// The message of the exception being handled; call only inside a catch block.
QString CurrentExceptionMessage();

// Runs a handler; an error that leaves it is shown in the box after the catch
// has ended, so the nested loop of the modal box runs outside any handler.
template <class Handler>
void Guarded(Handler &&handler) noexcept
{
    QString message;
    bool failed = false;
    try {
        handler();
    } catch (...) {
        failed = true;
        message = CurrentExceptionMessage();
    }
    if (failed)
        ShowErrorBox(message);
}

// As Guarded, but the box appears once control is back in the event loop. The
// show step of a window uses it: the window finishes opening first.
void ShowErrorBoxLater(const QString &message);

template <class Handler>
void GuardedDeferred(Handler &&handler) noexcept
{
    try {
        handler();
    } catch (...) {
        ShowErrorBoxLater(CurrentExceptionMessage());
    }
}

} // namespace zd::ui
