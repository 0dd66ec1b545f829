#include "ui/Unit1.h"

#include "runtime/Exceptions.h"
#include "runtime/ShortString.h"
#include "settings/IniFile.h"
#include "settings/inifunc.h"
#include "ui/ErrorBox.h"
#include "ui/FileType.h"
#include "ui/VideoImage.h"
#include "ui/LanguageText.h"
#include "ui/playback/Playback.h"
#include "ui/about/uAoubt.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>

#include <algorithm>

using zd::ui::Guarded;

namespace {

// The buttons and the speed label carry 8-bit text: a caption keeps only what
// the locale's character set can represent, while menu items keep it whole.
QString AnsiText(const QString &wide)
{
    const std::optional<std::string> bytes = zd::ToLocal8Bit(wide.toStdU16String());
    if (!bytes)
        return QString();
    return QString::fromStdU16String(zd::FromLocal8Bit(*bytes));
}

QFrame *MakePanel(QWidget *parent, const char *name)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    return panel;
}

} // namespace

QString TFrmPlayer::StandardOpenDialog(QWidget *parent, const QString &filter)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("openDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    const std::string storedFolder = inifunc::ReadUserString("openDialog", "folder", "");
    const std::string storedWidth = inifunc::ReadUserString("openDialog", "width", "0");
    const std::string storedHeight = inifunc::ReadUserString("openDialog", "height", "0");
    const QString folder = QString::fromLocal8Bit(storedFolder);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dialog.setDirectory(folder);
    const int width = QString::fromStdString(storedWidth).toInt();
    const int height = QString::fromStdString(storedHeight).toInt();
    dialog.resize(width > 0 ? width : 820, height > 0 ? height : 520);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Remembering is a convenience: a settings file that cannot be written
    // costs it, never the open. Each write replaces the file (and waits for
    // the disk), so a value that stayed the same is not written again.
    try {
        const auto remember = [](const char *key, const std::string &stored, const std::string &value) {
            if (value != stored)
                inifunc::WriteUserString("openDialog", key, value);
        };
        remember("width", storedWidth, std::to_string(dialog.width()));
        remember("height", storedHeight, std::to_string(dialog.height()));
        remember("folder", storedFolder, dialog.directory().absolutePath().toLocal8Bit().toStdString());
    } catch (...) {
    }
    const QStringList files = dialog.selectedFiles();
    return accepted && !files.isEmpty() ? files.first() : QString();
}

TFrmPlayer::TFrmPlayer(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("ZoDuduzo"));
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);

    OpenDialog = StandardOpenDialog;
    Arguments = QCoreApplication::arguments();
    // config.ini, lang/ and background/ lie beside the program (a link to it
    // is resolved to find them), unless a test has named a folder of its own.
    if (inifunc::ProgramFolder().empty())
        inifunc::SetBasePath(QFile::encodeName(QCoreApplication::applicationDirPath() + u'/').toStdString());

    m_playback = new zd::playback::Playback(this);
    buildComponents();
    buildMenu();

    // The menu bar's height is fixed to what its captions need (set again by
    // each ApplyLanguage), so nothing that happens while playing moves the
    // client area.
    const int menuHeight = MainMenu1->sizeHint().height();
    m_builtInMenuHeight = m_menuHeight = menuHeight;
    MainMenu1->setFixedHeight(menuHeight);
    setMinimumSize(kClientWidth, kClientHeight + menuHeight);
    setMaximumSize(kMaxClientWidth, kMaxClientHeight + menuHeight);
    resize(kClientWidth, kClientHeight + menuHeight);

    Guarded([this] { FormCreate(); });
}

// A window destroyed without being closed still lets go of its file: the
// playback owner, a child, closes it.
TFrmPlayer::~TFrmPlayer() = default;

void TFrmPlayer::buildComponents()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    setCentralWidget(m_client);
    m_client->installEventFilter(this);

    Shape1 = new QWidget(m_client);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setAutoFillBackground(true);
    QPalette black = Shape1->palette();
    black.setColor(QPalette::Window, Qt::black);
    Shape1->setPalette(black);

    // Panels paint only their bevel, so the black shape shows through Panel1
    // wherever no frame is drawn.
    Panel1 = MakePanel(m_client, "Panel1");
    imgVideo = new VideoImage(Panel1);
    imgVideo->setObjectName(QStringLiteral("imgVideo"));

    Panel2 = MakePanel(m_client, "Panel2");

    btnStop = new QPushButton(QStringLiteral("Stop"), Panel2);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setGeometry(112, -8, 33, 25);
    btnStop->hide();

    Panel3 = MakePanel(Panel2, "Panel3");
    lbSpeed = new QLabel(QStringLiteral("Speed"), Panel3);
    lbSpeed->setObjectName(QStringLiteral("lbSpeed"));
    lbSpeed->setGeometry(7, 17, 114, 13);
    TrackBar2 = new QSlider(Qt::Horizontal, Panel3);
    TrackBar2->setObjectName(QStringLiteral("TrackBar2"));
    TrackBar2->setGeometry(119, 16, 57, 20);
    TrackBar2->setRange(1, 3);
    TrackBar2->setValue(2);
    TrackBar2->setPageStep(1);
    TrackBar2->setSingleStep(1);
    TrackBar2->setTickPosition(QSlider::TicksBelow);
    TrackBar2->setTickInterval(2);

    Panel4 = MakePanel(Panel2, "Panel4");
    TrackBar1 = new QSlider(Qt::Horizontal, Panel4);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setGeometry(7, 16, 0, 18);
    TrackBar1->setRange(0, 0);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(2);
    TrackBar1->setTickPosition(QSlider::NoTicks);
    Panel4->installEventFilter(this);

    Panel5 = MakePanel(Panel2, "Panel5");
    btnOpen = new QPushButton(QStringLiteral("Open"), Panel5);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnOpen->setGeometry(5, 8, 57, 31);
    btnPlay = new QPushButton(QStringLiteral("Play"), Panel5);
    btnPlay->setObjectName(QStringLiteral("btnPlay"));
    btnPlay->setGeometry(67, 8, 62, 31);

    // The frame timer belongs to the playback owner, which arms it for each
    // frame's time.
    tm_video = m_playback->timer();

    connect(btnOpen, &QPushButton::clicked, this, [this] { Guarded([this] { btnOpenClick(); }); });
    connect(btnPlay, &QPushButton::clicked, this, [this] { Guarded([this] { btnPlayClick(); }); });
    connect(btnStop, &QPushButton::clicked, this, [this] { Guarded([this] { btnStopClick(); }); });
    connect(tm_video, &QTimer::timeout, this, [this] { Guarded([this] { tm_videoTimer(); }); });
    connectTrackBar(TrackBar1, &TFrmPlayer::TrackBar1Change);
    connectTrackBar(TrackBar2, &TFrmPlayer::TrackBar2Change);
    connectPlayback();
}

void TFrmPlayer::connectPlayback()
{
    using zd::playback::Playback;
    connect(m_playback, &Playback::stateChanged, this, [this] {
        if (m_stopping)
            return;
        const bool playing = m_playback->playing();
        setPlayButtonCaption(playing ? PauseCaption : PlayCaption);
        Play1->setChecked(playing);
    });
    connect(m_playback, &Playback::positionChanged, this, [this](int frame) { TrackBar1->setValue(frame); });
    // The load steps' bar settings. The position bar is set to 0 on both sides
    // of the speed bar: the speed bar's change handler may run in between, and
    // the first setting also answers a maximum that lowered the position.
    connect(m_playback, &Playback::opened, this, [this](int frameCount) {
        TrackBar1->setMaximum(frameCount);
        TrackBar1->setValue(0);
        TrackBar2->setValue(2);
        TrackBar1->setValue(0);
    });
    connect(m_playback, &Playback::frameReady, imgVideo, &VideoImage::showPicture);
    connect(m_playback, &Playback::blanked, imgVideo, &VideoImage::fillBlack);
    connect(m_playback, &Playback::failed, this, [](std::exception_ptr error) {
        Guarded([error] { std::rethrow_exception(error); });
    });
    connect(imgVideo, &VideoImage::displaySizeChanged, m_playback, &Playback::setDisplaySize);
}

void TFrmPlayer::connectTrackBar(QSlider *bar, void (TFrmPlayer::*handler)())
{
    auto run = [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    // Code that sets the position reports a change only when the clamped value
    // differs, which is how valueChanged behaves.
    connect(bar, &QSlider::valueChanged, this, run);
    // Every move by the user reports a change, also one that leaves the value
    // as it was (an arrow key at the end of the bar, the end of a drag). When
    // the action does move the value, valueChanged above reports it.
    connect(bar, &QSlider::actionTriggered, this, [bar, run](int) {
        if (bar->sliderPosition() == bar->value())
            run();
    });
    connect(bar, &QSlider::sliderReleased, this, run);
}

void TFrmPlayer::buildMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // The window's size limits count a menu bar inside the window.
    MainMenu1->setNativeMenuBar(false);

    file1 = MainMenu1->addMenu(QStringLiteral("File"));
    file1->setObjectName(QStringLiteral("file1"));
    Open = file1->addAction(QStringLiteral("Open"));
    Open->setObjectName(QStringLiteral("Open"));
    Play1 = file1->addAction(QStringLiteral("Play"));
    Play1->setObjectName(QStringLiteral("Play1"));
    Play1->setCheckable(true);
    N1 = file1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    exit = file1->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("exit"));

    Language = MainMenu1->addMenu(QStringLiteral("Language"));
    Language->setObjectName(QStringLiteral("Language"));
    Language->menuAction()->setVisible(false);

    Help = MainMenu1->addMenu(QStringLiteral("Help"));
    Help->setObjectName(QStringLiteral("Help"));
    About = Help->addAction(QStringLiteral("About"));
    About->setObjectName(QStringLiteral("About"));
    Help->menuAction()->setVisible(false);

    connect(Open, &QAction::triggered, this, [this] { Guarded([this] { OpenClick(); }); });
    connect(Play1, &QAction::triggered, this, [this] { Guarded([this] { Play1Click(); }); });
    connect(exit, &QAction::triggered, this, [this] { Guarded([this] { exitClick(); }); });
    connect(About, &QAction::triggered, this, [this] { Guarded([this] { AboutClick(); }); });
}

void TFrmPlayer::layoutClient()
{
    const int w = m_client->width();
    const int h = m_client->height();
    const int videoHeight = m_videoFillsClient ? h : std::max(0, h - kBottomBarHeight);
    Shape1->setGeometry(0, 0, w, videoHeight);
    Panel1->setGeometry(0, 0, w, videoHeight);
    if (m_videoFillsClient)
        imgVideo->setGeometry(0, 0, w, h);
    else
        imgVideo->setGeometry(1, 1, std::max(0, w - 2), std::max(0, videoHeight - 2));
    Panel2->setGeometry(0, h - kBottomBarHeight, w, kBottomBarHeight);

    // Inside Panel2's bevel: the left and right panels keep their widths and
    // the middle one takes the rest.
    const int inner = std::max(0, w - 2);
    const int innerHeight = kBottomBarHeight - 2;
    Panel5->setGeometry(1, 1, kLeftPanelWidth, innerHeight);
    Panel3->setGeometry(1 + inner - kRightPanelWidth, 1, kRightPanelWidth, innerHeight);
    Panel4->setGeometry(1 + kLeftPanelWidth, 1, std::max(0, inner - kLeftPanelWidth - kRightPanelWidth),
                        innerHeight);
}

void TFrmPlayer::setVideoFillsClient(bool fill)
{
    m_videoFillsClient = fill;
    layoutClient();
}

bool TFrmPlayer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == m_client)
            layoutClient();
        else if (watched == Panel4)
            Guarded([this] { Panel4Resize(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFrmPlayer::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    if (const QScreen *s = screen()) {
        const QRect desktop = s->availableGeometry();
        move(desktop.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
    // An error of the start-up sequence is shown once the window is open.
    zd::ui::GuardedDeferred([this] { FormShow(); });
}

void TFrmPlayer::closeEvent(QCloseEvent *event)
{
    Guarded([this] { FormClose(); });
    event->accept();
}

// ---------------------------------------------------------------------------
// Playback controller

void TFrmPlayer::FormCreate()
{
    imgVideo->clear();
}

void TFrmPlayer::FormClose()
{
    btnStop->click();
}

void TFrmPlayer::setPlayButtonCaption(const QString &caption)
{
    btnPlay->setText(AnsiText(caption));
}

void TFrmPlayer::btnOpenClick()
{
    const QString chosen = OpenDialog ? OpenDialog(this, OpenDialogFilter) : QString();
    if (!chosen.isEmpty())
        openChosenFile(chosen);
}

void TFrmPlayer::openChosenFile(const QString &path)
{
    openPath(QFile::encodeName(path).toStdString(), false);
}

void TFrmPlayer::openPath(const std::string &path, bool keepOpen)
{
    if (!m_playback->open(path, keepOpen))
        emit openRefused(QFile::decodeName(QByteArray::fromStdString(path)),
                         QString::fromLocal8Bit(QByteArray::fromStdString(m_playback->refusal())));
}

void TFrmPlayer::OpenFromCommandLine()
{
    const QString argument = Arguments.size() > 1 ? Arguments.at(1) : QString();
    const std::string path = FirstArgumentBytes ? *FirstArgumentBytes : QFile::encodeName(argument).toStdString();
    if (path.empty())
        return;
    // The container stays open for the Play that follows at start-up.
    openPath(path, true);
}

void TFrmPlayer::btnPlayClick()
{
    m_playback->togglePlay();
}

void TFrmPlayer::tm_videoTimer()
{
    m_playback->tick();
}

void TFrmPlayer::TrackBar1Change()
{
    m_playback->seek(TrackBar1->value());
}

int TFrmPlayer::SpeedRate(std::uint16_t fps, int position)
{
    return zd::playback::Playback::SpeedRate(fps, position);
}

void TFrmPlayer::TrackBar2Change()
{
    m_playback->setSpeed(TrackBar2->value());
}

void TFrmPlayer::btnStopClick()
{
    m_stopping = true;
    try {
        m_playback->stop();
    } catch (...) {
        m_stopping = false;
        throw;
    }
    m_stopping = false;
}

// ---------------------------------------------------------------------------
// Window wiring

void TFrmPlayer::OpenClick()
{
    btnOpen->click();
}

void TFrmPlayer::Play1Click()
{
    // Qt toggles a checkable item before it reports the trigger; the check mark
    // follows playback alone.
    Play1->setChecked(m_playback->playing());
    btnPlay->click();
}

void TFrmPlayer::exitClick()
{
    close();
}

void TFrmPlayer::AboutClick()
{
    // The picture's error appears in the error box once the window is up; the
    // window's nested loop keeps the playback timer running meanwhile.
    ShowAboutWindow(this, [](const QString &message) { zd::ui::ShowErrorBox(message); });
}

void TFrmPlayer::Panel4Resize()
{
    TrackBar1->setGeometry(7, TrackBar1->y(), Panel4->width() - 14, TrackBar1->height());
}

void TFrmPlayer::FormShow()
{
    LanguageFile = inifunc::ReadIniString("language", "name", "english.ini");
    ApplyLanguage(zd::ShortString(LanguageFile));
    RegisterFileType();
    OpenFromCommandLine();
    // The click's handler runs here directly, so that an error in it ends the
    // show step like an error of any step before it.
    btnPlayClick();
}

// ---------------------------------------------------------------------------
// Interface language

void TFrmPlayer::ApplyLanguage(const std::string &name)
{
    // The file lies in the program folder's lang/, so a language switch needs
    // nothing from config.ini but the name.
    const std::string path = inifunc::ProgramFolder() + "lang/" + name;
    // A missing file or key leaves the built-in English caption (one for each
    // of kCaptionKeys); a key present with an empty value is applied as empty.
    static const QString kEnglish[] = {
        QStringLiteral("File"),  QStringLiteral("Open"),  QStringLiteral("Play"), QStringLiteral("Exit"),
        QStringLiteral("Language"), QStringLiteral("Help"), QStringLiteral("About"), QStringLiteral("Open"),
        QStringLiteral("Play"),  QStringLiteral("Pause"), QStringLiteral("Speed"),
    };
    static_assert(std::size(kEnglish) == std::size(zd::ui::kCaptionKeys));
    // The eleven captions are read in one pass over the file.
    const std::vector<std::u16string> values =
        zd::IniFile(path).readStrings(u"player", zd::ui::kCaptionKeys, zd::ui::kMissingText);
    auto caption = [&values](std::size_t i) {
        return values[i] == zd::ui::kMissingText ? kEnglish[i] : QString::fromStdU16String(values[i]);
    };
    file1->setTitle(caption(0));
    Open->setText(caption(1));
    Play1->setText(caption(2));
    exit->setText(caption(3));
    Language->setTitle(caption(4));
    Help->setTitle(caption(5));
    About->setText(caption(6));
    btnOpen->setText(AnsiText(caption(7)));
    PlayCaption = caption(8);
    PauseCaption = caption(9);
    setPlayButtonCaption(m_playback->playing() ? PauseCaption : PlayCaption);
    lbSpeed->setText(AnsiText(caption(10)));
    fitMenuHeight();
    emit languageApplied(path);
}

void TFrmPlayer::fitMenuHeight()
{
    // Never lower than with the built-in captions, so that empty captions
    // leave the layout as it was.
    const int height = std::max(MainMenu1->sizeHint().height(), m_builtInMenuHeight);
    const int old = m_menuHeight;
    if (height == old)
        return;
    m_menuHeight = height;
    MainMenu1->setFixedHeight(height);
    // In full screen the limits are off; the extras put back the ones they
    // saved, so those are brought up to date instead.
    if (isFullScreen())
        return;
    // The client area keeps its size: the window takes the difference (taken
    // before the new limits may already stretch the window).
    const int windowHeight = this->height() + height - old;
    setMinimumSize(kClientWidth, kClientHeight + height);
    setMaximumSize(kMaxClientWidth, kMaxClientHeight + height);
    if (!isMaximized())
        resize(width(), windowHeight);
}

void TFrmPlayer::langClick(QObject *Sender)
{
    // The menu item's status tip plays the part of its hint: the file name.
    auto *item = qobject_cast<QAction *>(Sender);
    if (!item)
        throw zd::Exception("Invalid class typecast");
    const std::string name = zd::ShortStringFromWide(item->statusTip().toStdU16String());
    inifunc::WriteIniString("language", "name", name);
    ApplyLanguage(inifunc::ReadIniString("language", "name", "english.ini"));
}

void TFrmPlayer::EnglishClick()
{
    inifunc::WriteIniString("language", "name", "english");
    LanguageFile = "english";
    ApplyLanguage("english");
}

void TFrmPlayer::ChineseClick()
{
    inifunc::WriteIniString("language", "name", "chinese");
    LanguageFile = "chinese";
    ApplyLanguage("chinese");
}

// ---------------------------------------------------------------------------
// File-type registration

void TFrmPlayer::RegisterFileType()
{
    // Registration is a convenience: whatever fails here, start-up goes on.
    try {
        zd::ui::RegisterKqcFileType(QCoreApplication::applicationFilePath());
    } catch (...) {
    }
}
