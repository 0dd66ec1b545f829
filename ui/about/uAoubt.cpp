#include "ui/about/uAoubt.h"

#include "container/Bitmap.h"
#include "container/JpegDecoder.h"
#include "crypto/ProtectedResources.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"
#include "settings/inifunc.h"
#include "ui/playback/BitmapImage.h"

#include <QDesktopServices>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>

#include <memory>
#include <utility>

TfrnAbout *frnAbout = nullptr;

namespace {

TfrnAbout::UrlOpener g_urlOpener;

// The same text as the application's error box gives an error.
QString MessageOf(std::exception_ptr error)
{
    return QString::fromLocal8Bit(zd::ExceptionMessage(error));
}

QFont ArialOfHeight(int pixels)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    return font;
}

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &caption, int left, int top, int fontPixels)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(ArialOfHeight(fontPixels));
    label->move(left, top);
    label->adjustSize();
    return label;
}

// Only web addresses are handed on: the desktop's handler would otherwise
// start whatever a file path or a custom scheme names, and config.ini is not a
// place the program can trust to that degree.
bool IsWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace

TfrnAbout::TfrnAbout(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frnAbout"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(262, 167);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    // Created in this order so the panel lies above the labels: with no
    // picture they show through its unpainted face, a picture covers them.
    Label1 = MakeLabel(this, "Label1", QStringLiteral("ZoDuduzo"), 16, 8, 19);
    Label1->resize(105, 22);
    Label2 = MakeLabel(this, "Label2", QStringLiteral("Version: V1.1"), 16, 48, 13);
    Label3 = MakeLabel(this, "Label3", QStringLiteral("Made by the ZoDuduzo team"), 16, 72, 13);
    Label4 = MakeLabel(this, "Label4", QStringLiteral(ZD_PRODUCER_ADDRESS), 16, 96, 13);
    QPalette blue = Label4->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label4->setPalette(blue);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(187, 137, 65, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 262, 132);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);

    imgAbout = new QLabel(Panel1);
    imgAbout->setObjectName(QStringLiteral("imgAbout"));
    imgAbout->setGeometry(1, 1, 260, 130);
    imgAbout->setScaledContents(true); // stretched, aspect ratio not kept
    imgAbout->setCursor(Qt::PointingHandCursor);
    imgAbout->installEventFilter(this);

    Button1->setFocus();
}

void TfrnAbout::SetUrlOpener(UrlOpener opener)
{
    g_urlOpener = std::move(opener);
}

void TfrnAbout::Button1Click()
{
    close();
}

void TfrnAbout::imgAboutClick()
{
    const std::string hex = inifunc::ReadIniString("system", "url", "");
    const std::string text = ProtectedResources::DecryptProtectedText(hex);
    // The address is a zero-terminated text: the fill of its last block ends it.
    const std::string address = text.substr(0, text.find('\0'));
    if (address.empty())
        return;
    const QUrl url(QString::fromLocal8Bit(address), QUrl::StrictMode);
    if (!IsWebAddress(url))
        return;
    if (g_urlOpener)
        g_urlOpener(url);
    else
        QDesktopServices::openUrl(url);
}

void TfrnAbout::FormShow()
{
    const std::string path = inifunc::ProgramFolder() + "background/playerabout.apl";
    zd::MemoryStream stream;
    if (!ProtectedResources::LoadProtectedFile(path, &stream))
        return;
    zd::container::JpegDecoder decoder;
    zd::container::Bitmap bitmap;
    const std::int64_t at = stream.position();
    decoder.decode(stream.data() + at, static_cast<std::size_t>(stream.size() - at), bitmap);
    imgAbout->setPixmap(QPixmap::fromImage(zd::playback::ToImage(std::move(bitmap))));
}

void TfrnAbout::CentreOver(const QWidget &main)
{
    const QRect mainOuter = main.frameGeometry();
    // Before its first showing the window has no frame yet; it will get the
    // same decoration as the main window.
    const QSize decoration = mainOuter.size() - main.geometry().size();
    const QSize outer = isVisible() ? frameGeometry().size() : size() + decoration;
    const int left = mainOuter.left() + (mainOuter.width() - outer.width()) / 2;
    const int top = mainOuter.top() + (mainOuter.height() - outer.height()) / 2;
    move(std::max(left, 0), std::max(top, 0));
}

void TfrnAbout::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    m_showException = nullptr;
    try {
        FormShow();
    } catch (...) {
        m_showException = std::current_exception();
    }
    // The error box comes once the window is up, from the event loop, so no
    // error unwinds through Qt and the window opens all the same.
    if (m_showException && m_reportShowError)
        QMetaObject::invokeMethod(
            this, [this, message = showError()] { m_reportShowError(message); }, Qt::QueuedConnection);
}

QString TfrnAbout::showError() const
{
    return m_showException ? MessageOf(m_showException) : QString();
}

bool TfrnAbout::eventFilter(QObject *watched, QEvent *event)
{
    // A double-click arrives as press, release, press, double-click, release:
    // one click, as the picture counts it, and not two addresses opened.
    if (watched == imgAbout && event->type() == QEvent::MouseButtonDblClick)
        m_swallowRelease = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    if (watched == imgAbout && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && std::exchange(m_swallowRelease, false))
            return true;
        if (mouse->button() == Qt::LeftButton && imgAbout->rect().contains(mouse->position().toPoint())) {
            try {
                imgAboutClick();
            } catch (...) {
                if (m_reportShowError)
                    m_reportShowError(MessageOf(std::current_exception()));
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ShowAboutWindow(QWidget *owner, const std::function<void(const QString &)> &showError)
{
    std::unique_ptr<TfrnAbout> window(new TfrnAbout(owner));
    frnAbout = window.get();
    struct ClearReference {
        ~ClearReference() { frnAbout = nullptr; }
    } clearReference; // runs before the window is destroyed, on every path
    frnAbout->m_reportShowError = showError;
    if (owner)
        frnAbout->CentreOver(*owner->window());
    frnAbout->exec();
    const std::exception_ptr unreported = showError ? nullptr : frnAbout->m_showException;
    if (unreported)
        std::rethrow_exception(unreported);
}
