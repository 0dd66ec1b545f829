#pragma once
// How the window takes input that is not a key of the binding table: which
// keys a focused control keeps for itself, and what a drop offers.

#include <QString>
#include <QStringList>
#include <Qt>

class QMimeData;
class QObject;

namespace zd::ui {

// The local file a drop would open: the first local file among the dragged
// URLs that is not a folder. Empty when there is none.
QString DroppedFile(const QMimeData *mime);
// Every such file, in the order dragged.
QStringList DroppedFiles(const QMimeData *mime);

// How the window takes a drop that offers `possible`: Copy, else Link, never
// Move (some file managers delete the source after a Move). IgnoreAction when
// neither is offered.
Qt::DropAction DropActionFor(Qt::DropActions possible);

// True when `control` (a focused button or bar) uses `key` itself, so the
// window's key gives way: Space for a button, arrows, Home, End and the page
// keys for a bar.
bool ControlKeepsKey(const QObject *control, int key);

} // namespace zd::ui
