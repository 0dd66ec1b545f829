/*
 * Builds the whole right-click menu from a snapshot of the player's state, with no later updates,
 * so a caller needs a new menu to reflect a changed state. Each item is made by one local helper
 * that ties a text, an object name and a shortcut to a command, and choosing it passes that
 * command to the caller's run function. The menu is returned without being shown.
 */
#include "ui/window/ContextMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QFontMetrics>
#include <QMenu>
#include <QTimer>

namespace zd::ui {

QMenu *BuildContextMenu(QWidget *parent, const MenuState &state, const Bindings &bindings, const ScreenTexts &texts,
                        std::function<void(const Command &)> run)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("contextMenu"));
    // The references captured here serve during building alone; what a later click needs, run and
    // command, is copied into the connection.
    auto add = [&](QMenu *into, const char *name, const QString &text, const Command &command) {
        QAction *action = into->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(bindings.keyFor(command));
        // Run once the menu has closed, so that a dialog or a box it opens is
        // not stacked on a closing menu.
        QObject::connect(action, &QAction::triggered, menu, [run, command, parent] {
            // The timer hangs on parent rather than on the menu, so the command still runs if the
            // menu is deleted in the meantime, and is dropped if parent is.
            QTimer::singleShot(0, parent, [run, command] { run(command); });
        });
        return action;
    };

    add(menu, "menuOpen", texts[Text::MenuOpen], Make(CommandId::Open));
    QMenu *recent = menu->addMenu(texts[Text::MenuRecent]);
    recent->setObjectName(QStringLiteral("menuRecent"));
    recent->setToolTipsVisible(true);
    const QFontMetrics metrics(recent->font());
    for (qsizetype i = 0; i < state.recent.size(); ++i) {
        const QString &path = state.recent[i];
        // The whole path tells two clips of the same name apart; a long one
        // keeps its start and its file name.
        QString shown = metrics.elidedText(path, Qt::ElideMiddle, 480);
        // A single '&' would be taken as a mnemonic mark and vanish from the name. Doubling comes
        // after the shortening, so the cut cannot split a pair.
        shown.replace(u'&', QStringLiteral("&&"));
        const QByteArray name = "menuRecent" + QByteArray::number(i + 1);
        // The digit is the item's mnemonic: 1 to 9, then 0 for the tenth, and 1 again for the
        // eleventh. The path is filled in last, so a "%1" within it stays as it is, and the
        // command carries the full path, not the shortened one.
        QAction *item = add(recent, name.constData(), QStringLiteral("&%1 %2").arg((i + 1) % 10).arg(shown),
                            MakeText(CommandId::OpenFile, path));
        item->setToolTip(path);
    }
    recent->setEnabled(!state.recent.isEmpty());
    // Both labels issue the same toggling command; the state picks just the wording.
    QAction *play = add(menu, "menuPlay", texts[state.playing ? Text::MenuPause : Text::MenuPlay],
                        Make(CommandId::PlayPause));
    play->setEnabled(state.loaded);
    QAction *next = add(menu, "menuNextFile", texts[Text::MenuNextFile], Make(CommandId::NextFile));
    next->setEnabled(state.hasNext);
    QAction *previous = add(menu, "menuPreviousFile", texts[Text::MenuPreviousFile], Make(CommandId::PreviousFile));
    previous->setEnabled(state.hasPrevious);

    QMenu *speed = menu->addMenu(texts[Text::MenuSpeed]);
    speed->setObjectName(QStringLiteral("menuSpeed"));
    // An action group is exclusive by default, so checking one speed unchecks the others.
    auto *speeds = new QActionGroup(speed);
    const Text words[] = {Text::SpeedSlow, Text::SpeedNormal, Text::SpeedDouble};
    for (int position = 1; position <= 3; ++position) {
        const QByteArray name = "menuSpeed" + QByteArray::number(position);
        // Positions count from 1 and words from 0: speed 2 checks SpeedNormal. A speed outside 1
        // to 3 leaves all three unchecked.
        QAction *item = add(speed, name.constData(), texts[words[position - 1]], Make(CommandId::Speed, position));
        item->setCheckable(true);
        item->setChecked(state.speed == position);
        speeds->addAction(item);
    }
    menu->addSeparator();

    QAction *full = add(menu, "menuFullScreen", texts[Text::MenuFullScreen], Make(CommandId::FullScreen));
    full->setCheckable(true);
    full->setChecked(state.fullScreen);
    QAction *aspect = add(menu, "menuKeepAspect", texts[Text::MenuKeepAspect], Make(CommandId::KeepAspect));
    aspect->setCheckable(true);
    aspect->setChecked(state.keepAspect);
    QAction *saveAb = add(menu, "menuSaveAb", texts[Text::MenuSaveAb], Make(CommandId::SaveAb));
    saveAb->setEnabled(state.loaded && state.marks);
    menu->addSeparator();

    QMenu *language = menu->addMenu(texts[Text::MenuLanguage]);
    language->setObjectName(QStringLiteral("menuLanguage"));
    auto *languages = new QActionGroup(language);
    const auto addLanguage = [&](const char *name, Text text, const QString &stem) {
        QAction *item = add(language, name, texts[text], MakeText(CommandId::Language, stem));
        item->setCheckable(true);
        // The state may name the language with or without its extension, so "english" and
        // "english.ini" both check the English item; another file's name checks neither.
        item->setChecked(state.language == stem || state.language == stem + QStringLiteral(".ini"));
        languages->addAction(item);
    };
    addLanguage("menuEnglish", Text::MenuEnglish, QStringLiteral("english"));
    addLanguage("menuChinese", Text::MenuChinese, QStringLiteral("chinese"));
    add(menu, "menuAbout", texts[Text::MenuAbout], Make(CommandId::About));
    add(menu, "menuKeys", texts[Text::MenuKeys], Make(CommandId::Keys));
    return menu;
}

} // namespace zd::ui
