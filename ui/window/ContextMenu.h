#pragma once
// The menu a right-click on the video opens: the commands a user looks for
// there, each with the key the binding table gives it, checked where it is a
// state. Choosing an item issues its command once the menu has closed. Open
// recent lists the files opened last; choosing one opens it by its path.

#include "ui/commands/Bindings.h"
#include "ui/texts/ScreenTexts.h"

#include <QStringList>

#include <functional>

class QMenu;
class QWidget;

namespace zd::ui {

struct MenuState {
    bool loaded = false;
    bool playing = false;
    int speed = 2;          // 1..3
    bool fullScreen = false;
    bool keepAspect = false;
    bool marks = false;     // A and B are both set
    bool hasNext = false;   // a next / previous file to go to
    bool hasPrevious = false;
    QString language;       // "english", "chinese", or another file's name
    QStringList recent;     // the files opened last, newest first
};

QMenu *BuildContextMenu(QWidget *parent, const MenuState &state, const Bindings &bindings, const ScreenTexts &texts,
                        std::function<void(const Command &)> run);

} // namespace zd::ui
