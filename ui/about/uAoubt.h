#pragma once
// uAoubt: the About window, TfrnAbout.
//
// The About window: a fixed-size dialog with a protected picture that, when
// clicked, opens a protected web address. The picture is
// background/playerabout.apl in the program folder, the address [system] url of
// config.ini; both are decrypted through the protected-resource loaders.
//
// The window is made for one showing: ShowAboutWindow creates it, shows it
// modally and destroys it. background/ and config.ini are looked up in
// the settings store's program folder (inifunc::ProgramFolder), as the main
// window does.

#include <QDialog>

#include <exception>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QShowEvent;
class QUrl;

class TfrnAbout : public QDialog {
    Q_OBJECT

public:
    explicit TfrnAbout(QWidget *owner = nullptr);

    QPushButton *Button1 = nullptr;
    QFrame *Panel1 = nullptr;
    QLabel *imgAbout = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;

    void Button1Click();
    // Reads [system] url and hands the decrypted address to the desktop's
    // handler once. Nothing happens without an address, or when it is not a
    // web (http or https) address.
    void imgAboutClick();
    // Loads the picture. A missing file leaves the panel empty; any other
    // failure propagates (the caller reports it), and the picture stays empty.
    void FormShow();

    // Moves the window over main as the player centres its dialogs: half the
    // difference of the outer sizes from main's top-left corner, never
    // negative.
    void CentreOver(const QWidget &main);

    // How an address reaches the desktop: QDesktopServices::openUrl unless
    // replaced (for tests). An empty function restores the default.
    using UrlOpener = std::function<void(const QUrl &)>;
    static void SetUrlOpener(UrlOpener opener);

    // The message of the error that left FormShow during the last show, or
    // empty.
    QString showError() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::exception_ptr m_showException;
    // Set by a double-click, so that the release ending it does not count as a
    // second click.
    bool m_swallowRelease = false;
    std::function<void(const QString &)> m_reportShowError;

    friend void ShowAboutWindow(QWidget *, const std::function<void(const QString &)> &);
};

// The window while ShowAboutWindow runs, otherwise null.
extern TfrnAbout *frnAbout;

// Creates the About window with owner, centres it over owner, shows it modally
// and destroys it when the modal show returns, also when an error leaves it.
//
// An error of FormShow does not keep the window from opening (with an empty
// picture): it goes to showError, the application's error box, as soon as the
// window is on screen. Without showError the error leaves this function once
// the window has been closed and destroyed.
void ShowAboutWindow(QWidget *owner, const std::function<void(const QString &)> &showError = {});
