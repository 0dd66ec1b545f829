// Program entry: the application object and the main window, then the event
// loop until the window has closed. The window's first show runs its start-up
// sequence, which opens the file named by the first argument.

#include "ui/Unit1.h"

#include <QApplication>

TFrmPlayer *FrmPlayer = nullptr;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TFrmPlayer window;
    FrmPlayer = &window;
    window.show();
    const int result = app.exec();
    FrmPlayer = nullptr;
    return result;
}
