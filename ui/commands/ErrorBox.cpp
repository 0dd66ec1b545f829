#include "ui/commands/ErrorBox.h"

#include "runtime/Exceptions.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <exception>

namespace zd::ui {

namespace {

ErrorBoxHook &hookSlot()
{
    static ErrorBoxHook hook;
    return hook;
}

} // namespace

QString ApplicationTitleFor(const QString &programFile)
{
    QString name = QFileInfo(programFile).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    // The first letter stays as the file has it; the rest is lower case, so
    // "ZoDuduzo.exe" and "zoduduzo" read "Zoduduzo" and "zoduduzo".
    if (!name.isEmpty())
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString ApplicationTitle()
{
    return ApplicationTitleFor(QCoreApplication::applicationFilePath());
}

QString ErrorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void SetErrorBoxHook(ErrorBoxHook hook)
{
    hookSlot() = std::move(hook);
}

QString CurrentExceptionMessage()
{
    return QString::fromLocal8Bit(zd::ExceptionMessage(std::current_exception()));
}

void ShowErrorBox(const QString &message)
{
    // Showing the box must itself never throw into a handler's caller.
    try {
        const QString title = ApplicationTitle();
        const QString text = ErrorBoxText(message);
        if (const ErrorBoxHook &hook = hookSlot()) {
            hook(title, text);
            return;
        }
        QMessageBox::critical(QApplication::activeWindow(), title, text, QMessageBox::Ok);
    } catch (...) {
    }
}

void ShowErrorBoxLater(const QString &message)
{
    try {
        QTimer::singleShot(0, qApp, [message] { ShowErrorBox(message); });
    } catch (...) {
    }
}

} // namespace zd::ui
