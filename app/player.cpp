// Program entry: the application object and the main window, then the event
// loop until the window has closed. The window's first show runs its start-up
// sequence, which opens the file named by the first argument.

#include "ui/Unit1.h"
#include "ui/extras/PlayerExtras.h"

#include <QApplication>
#include <QIcon>

TFrmPlayer *FrmPlayer = nullptr;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Lets the desktop pair the window with the entry that start-up registers.
    QGuiApplication::setDesktopFileName(QStringLiteral("zoduduzo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/desktop/zoduduzo.svg")));

    TFrmPlayer window;
    FrmPlayer = &window;
    // Keyboard, fullscreen, drag and drop and the position readout: they only
    // call the window's own handlers.
    zd::ui::AttachPlayerExtras(&window);
    window.show();
    const int result = app.exec();
    FrmPlayer = nullptr;
    return result;
}
