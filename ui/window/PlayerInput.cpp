/*
 * Stateless answers for the window's event handlers: the drop functions decide whether a drag is
 * accepted and what it opens, and ControlKeepsKey decides whether a focused control or the
 * window's shortcut gets a key.
 */
#include "ui/window/PlayerInput.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace zd::ui {

QString DroppedFile(const QMimeData *mime)
{
    const QStringList files = DroppedFiles(mime);
    return files.isEmpty() ? QString() : files.front();
}

QStringList DroppedFiles(const QMimeData *mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // A path that does not exist passes, since isDir() is false for it too.
        if (!path.isEmpty() && !QFileInfo(path).isDir())
            files << path;
    }
    return files;
}

Qt::DropAction DropActionFor(Qt::DropActions possible)
{
    if (possible & Qt::CopyAction)
        return Qt::CopyAction;
    if (possible & Qt::LinkAction)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

// Looks at the key alone; the window's event filter asks only when no modifier is held. A null or
// other control keeps nothing.
bool ControlKeepsKey(const QObject *control, int key)
{
    if (qobject_cast<const QAbstractButton *>(control))
        return key == Qt::Key_Space;
    if (qobject_cast<const QAbstractSlider *>(control))
        return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down ||
               key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    return false;
}

} // namespace zd::ui
