#include "ui/window/Unit1.h"

#include "runtime/Exceptions.h"
#include "runtime/ShortString.h"
#include "settings/IniFile.h"
#include "settings/inifunc.h"
#include "ui/window/PlaybackCommands.h"
#include "ui/about/uAoubt.h"
#include "ui/commands/Dispatcher.h"
#include "ui/commands/ErrorBox.h"
#include "ui/fullscreen/FullScreen.h"
#include "ui/playback/Background.h"
#include "ui/playback/Playback.h"
#include "ui/texts/KeyHelp.h"
#include "ui/texts/LanguageText.h"
#include "ui/texts/Overlays.h"
#include "ui/texts/SeekPreview.h"
#include "ui/texts/PositionReadout.h"
#include "ui/window/ClipSaver.h"
#include "ui/window/ContextMenu.h"
#include "ui/window/FileType.h"
#include "ui/window/FrameSaver.h"
#include "ui/window/PlayerInput.h"
#include "ui/window/PositionBar.h"
#include "ui/window/RecentFiles.h"
#include "ui/window/VideoImage.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardPaths>
#include <QInputDialog>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

using zd::ui::Command;
using zd::ui::CommandId;
using zd::ui::Guarded;
using zd::ui::Text;

namespace {

// Where the position bar's span is remembered between runs.
constexpr const char *kBarSection = "player";
constexpr const char *kBarSpanKey = "position-bar";

// A recording may hold more frames than a bar counts; its end is the bar's end.
int BarValue(std::int64_t frames)
{
    return int(std::clamp<std::int64_t>(frames, 0, INT32_MAX));
}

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

// A click on a bar jumps to the point clicked, as in every player; the thumb
// still drags.
class JumpingSliderStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

QString TFrmPlayer::StandardSaveClipDialog(QWidget *parent, const QString &suggested)
{
    const auto *window = qobject_cast<const TFrmPlayer *>(parent);
    const QString title = window ? window->texts()[Text::SaveAbTitle] : zd::ui::ScreenTexts::english(Text::SaveAbTitle);
    return QFileDialog::getSaveFileName(parent, title, suggested, OpenDialogFilter);
}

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

TFrmPlayer::TFrmPlayer(QWidget *parent) : TFrmPlayer(nullptr, nullptr, parent) {}

TFrmPlayer::TFrmPlayer(zd::playback::Playback &playback, zd::ui::Dispatcher &commands, QWidget *parent)
    : TFrmPlayer(&playback, &commands, parent)
{
}

TFrmPlayer::TFrmPlayer(zd::playback::Playback *playback, zd::ui::Dispatcher *commands, QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("ZoDuduzo"));
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);

    OpenDialog = StandardOpenDialog;
    SaveClipDialog = StandardSaveClipDialog;
    m_start.arguments = QCoreApplication::arguments();
    // config.ini, lang/ and background/ lie beside the program (a link to it
    // is resolved to find them), unless a test has named a folder of its own.
    if (inifunc::ProgramFolder().empty())
        inifunc::SetBasePath(QFile::encodeName(QCoreApplication::applicationDirPath() + u'/').toStdString());

    // A window made alone makes its own playback owner and dispatcher, with
    // the engine's commands.
    m_playback = playback ? playback : new zd::playback::Playback({}, this);
    m_commands = commands;
    if (!m_commands) {
        m_commands = new zd::ui::Dispatcher(this);
        zd::ui::RegisterPlaybackCommands(*m_commands, *m_playback);
    }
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

    m_overlays = new zd::ui::Overlays(imgVideo, m_playback);
    m_preview = new zd::ui::SeekPreview(TrackBar1, m_playback, &m_texts);
    m_fullScreen = new zd::ui::FullScreen(this, MainMenu1, Panel2, imgVideo,
                                          [this](bool fill) { setVideoFillsClient(fill); });
    m_saver = new zd::ui::FrameSaver(this);
    connect(m_saver, &zd::ui::FrameSaver::finished, this, [this](const QString &target, const QString &reason) {
        if (reason.isEmpty()) {
            m_overlays->showMessage(m_texts[Text::FrameSaved].arg(target));
            emit frameSaved(target);
        } else {
            m_overlays->showMessage(m_texts[Text::FrameNotSaved].arg(target) + QStringLiteral(": ") + reason);
        }
    });
    m_clipSaver = new zd::ui::ClipSaver(this);
    connect(m_clipSaver, &zd::ui::ClipSaver::progress, this, [this](int percent) {
        m_overlays->showMessage(m_texts[Text::SaveAbProgress].arg(percent), 0, false);
    });
    connect(m_clipSaver, &zd::ui::ClipSaver::finished, this, [this](const QString &target, const QString &reason) {
        if (reason.isEmpty())
            m_overlays->showMessage(m_texts[Text::SaveAbDone].arg(target), zd::ui::Overlays::kMessageMs, false);
        else
            m_overlays->showMessage(m_texts[Text::SaveAbFailed].arg(target, reason), zd::ui::Overlays::kMessageMs,
                                    false);
    });
    registerCommands();
    connectPlayback();

    // The user's own keys over the player's.
    zd::ui::Bindings bindings = zd::ui::Bindings::Defaults();
    bindings.load(zd::ui::Bindings::UserFile(), &m_bindingProblems);
    for (const QString &problem : m_bindingProblems)
        std::fprintf(stderr, "zoduduzo: %s: %s\n", qPrintable(zd::ui::Bindings::UserFile()), qPrintable(problem));
    setBindings(bindings);

    // Keep aspect is remembered per user; the default stretches.
    imgVideo->setKeepAspect(inifunc::ReadUserString("extras", "keepAspect", "0") == "1");
    m_barSpansRecording = inifunc::ReadUserString(kBarSection, kBarSpanKey, "recording") != "file";

    // The video area is where the player keys belong: it takes the focus at
    // start, on a click and by Tab; the bars and buttons take it from Tab only
    // and then keep their own keys.
    imgVideo->setFocusPolicy(Qt::StrongFocus);
    imgVideo->setFocus(Qt::OtherFocusReason);
    for (QWidget *control : {static_cast<QWidget *>(btnOpen), static_cast<QWidget *>(btnPlay),
                             static_cast<QWidget *>(TrackBar1), static_cast<QWidget *>(TrackBar2)})
        control->installEventFilter(this);
    TrackBar1->setFocusPolicy(Qt::TabFocus);
    TrackBar2->setFocusPolicy(Qt::TabFocus);
    btnOpen->setFocusPolicy(Qt::TabFocus);
    btnPlay->setFocusPolicy(Qt::TabFocus);
    imgVideo->setMouseTracking(true);
    imgVideo->installEventFilter(this);
    setAcceptDrops(true);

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
    imgVideo->setAccessibleName(QStringLiteral("Video"));

    Panel2 = MakePanel(m_client, "Panel2");

    btnStop = std::make_unique<QPushButton>(QStringLiteral("Stop"));
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setGeometry(112, -8, 33, 25);

    Panel3 = MakePanel(Panel2, "Panel3");
    lbSpeed = new QLabel(QStringLiteral("Speed"), Panel3);
    lbSpeed->setObjectName(QStringLiteral("lbSpeed"));
    lbSpeed->setGeometry(7, 17, 114, 13);
    TrackBar2 = new QSlider(Qt::Horizontal, Panel3);
    TrackBar2->setObjectName(QStringLiteral("TrackBar2"));
    TrackBar2->setAccessibleName(QStringLiteral("Speed"));
    TrackBar2->setGeometry(119, 16, 57, 20);
    TrackBar2->setRange(1, 3);
    TrackBar2->setValue(2);
    TrackBar2->setPageStep(1);
    TrackBar2->setSingleStep(1);
    TrackBar2->setTickPosition(QSlider::TicksBelow);
    TrackBar2->setTickInterval(2);

    Panel4 = MakePanel(Panel2, "Panel4");
    TrackBar1 = new PositionBar(Panel4);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setAccessibleName(QStringLiteral("Position"));
    TrackBar1->setGeometry(7, 16, 0, 18);
    TrackBar1->setRange(0, 0);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(2);
    TrackBar1->setTickPosition(QSlider::NoTicks);
    for (QSlider *bar : {TrackBar1, TrackBar2}) {
        auto *jump = new JumpingSliderStyle(bar->style()->name());
        jump->setParent(bar);
        bar->setStyle(jump);
    }
    Panel4->installEventFilter(this);

    Panel5 = MakePanel(Panel2, "Panel5");
    btnOpen = new QPushButton(QStringLiteral("Open"), Panel5);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnOpen->setGeometry(5, 8, 57, 31);
    btnPlay = new QPushButton(QStringLiteral("Play"), Panel5);
    btnPlay->setObjectName(QStringLiteral("btnPlay"));
    btnPlay->setGeometry(67, 8, 62, 31);

    // The frame timer belongs to the playback owner, which arms it for each
    // frame's time and runs the ticks itself.
    tm_video = m_playback->timer();

    connect(btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });
    connect(btnPlay, &QPushButton::clicked, this, [this] { btnPlayClick(); });
    connect(btnStop.get(), &QPushButton::clicked, this, [this] { btnStopClick(); });
    connectTrackBar(TrackBar1, &TFrmPlayer::TrackBar1Change);
    connectTrackBar(TrackBar2, &TFrmPlayer::TrackBar2Change);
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
    // The bars show what the owner says; setting them is no move of the user's,
    // so it issues no command.
    connect(m_playback, &Playback::positionChanged, this, [this](int frame) {
        const QSignalBlocker quiet(TrackBar1);
        TrackBar1->setValue(barSpansRecording() ? BarValue(m_playback->recordingPosition()) : frame);
    });
    connect(m_playback, &Playback::opened, this, [this] { showPositionRange(); });
    connect(m_playback, &Playback::listChanged, this, [this] { showPositionRange(); });
    connect(m_playback, &Playback::lengthChanged, this, [this] { showPositionRange(); });
    // A file whose index was lost plays from its frames; the user learns why
    // the bar grows, and how to keep the index.
    connect(m_playback, &Playback::indexRebuilt, this, [this](const std::string &path) {
        m_overlays->showMessage(
            m_texts[Text::IndexRebuilt].arg(QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).fileName()),
            2 * zd::ui::Overlays::kMessageMs, false);
    });
    connect(m_playback, &Playback::speedChanged, this, [this](zd::playback::Speed speed) {
        const QSignalBlocker quiet(TrackBar2);
        TrackBar2->setValue(int(speed));
    });
    const auto namesRefusal = [this](const std::string &path, const std::string &reason, bool fades) {
        m_overlays->showMessage(zd::ui::RefusalMessage(m_texts, QFile::decodeName(QByteArray::fromStdString(path)),
                                                       QString::fromLocal8Bit(QByteArray::fromStdString(reason))),
                                fades ? zd::ui::Overlays::kMessageMs : 0);
    };
    // Over a picture the message fades; over an empty video area it stays
    // until the next command, so that it is read.
    connect(m_playback, &Playback::refused, this, [this, namesRefusal](const std::string &path, const std::string &reason) {
        namesRefusal(path, reason, imgVideo->content() == VideoImage::Content::Frame);
    });
    // A file of a list that cannot be opened is named the same way, and the
    // list goes on without it: the message fades, whatever is shown yet.
    connect(m_playback, &Playback::skipped, this, [this, namesRefusal](const std::string &path, const std::string &reason) {
        ++m_skips;
        namesRefusal(path, reason, true);
    });
    connect(m_playback, &Playback::frameReady, imgVideo, [this](const QImage &display, const QImage &source) {
        imgVideo->showPicture(display, source, m_playback->pictureSize());
    });
    connect(m_playback, &Playback::blanked, imgVideo, &VideoImage::fillBlack);
    // An error found while the position bar is held (a frame shown during a
    // drag) waits for the release: a box in the middle of a drag would take
    // the pointer away from the bar. The first one found is the one shown.
    connect(m_playback, &Playback::failed, this, [this](std::exception_ptr error) {
        if (TrackBar1->isSliderDown()) {
            if (!m_heldFailure)
                m_heldFailure = error;
            return;
        }
        Guarded([error] { std::rethrow_exception(error); });
    });
    connect(TrackBar1, &QSlider::sliderReleased, this, [this] {
        if (!m_heldFailure)
            return;
        const std::exception_ptr error = std::exchange(m_heldFailure, nullptr);
        // After the release's own seek has been carried out.
        QTimer::singleShot(0, this, [error] { Guarded([error] { std::rethrow_exception(error); }); });
    });
    // The box keeps the error's own words; over the video it is named with
    // its file and frame.
    connect(m_playback, &Playback::frameFailed, this, [this](const std::string &text) {
        m_overlays->showMessage(QString::fromLocal8Bit(QByteArray::fromStdString(text)), zd::ui::Overlays::kMessageMs,
                                false);
    });
    connect(imgVideo, &VideoImage::displaySizeChanged, m_playback, &Playback::setDisplaySize);
    connect(m_commands, &zd::ui::Dispatcher::ran, m_overlays, [this] { m_overlays->commandDone(); });
    connect(m_fullScreen, &zd::ui::FullScreen::changed, this, [this](bool active) {
        for (QShortcut *key : m_keys)
            if (key->property("leavesFullScreen").toBool())
                key->setEnabled(active);
    });
}

void TFrmPlayer::connectTrackBar(QSlider *bar, void (TFrmPlayer::*handler)())
{
    auto run = [this, handler] { (this->*handler)(); };
    // The window sets the bars with their signals blocked, so every change
    // reported here is the user's.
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

    connect(Open, &QAction::triggered, this, [this] { OpenClick(); });
    connect(Play1, &QAction::triggered, this, [this] { Play1Click(); });
    connect(exit, &QAction::triggered, this, [this] { exitClick(); });
    connect(About, &QAction::triggered, this, [this] { AboutClick(); });
}

// ---------------------------------------------------------------------------
// Commands

void TFrmPlayer::run(const Command &command)
{
    m_commands->run(command);
}

void TFrmPlayer::registerCommands()
{
    zd::ui::Dispatcher &d = *m_commands;
    zd::playback::Playback &p = *m_playback;
    // The engine's commands are registered by whoever assembled the program
    // (a window made alone registers them itself); the window shows what they
    // did once they ran.
    connect(&d, &zd::ui::Dispatcher::ran, this, [this, &p](const Command &c) {
        switch (c.id) {
        case CommandId::SeekTo:
        case CommandId::Seek:
        case CommandId::SeekStart:
        case CommandId::SeekEnd:
        case CommandId::FrameStep:
        case CommandId::FrameBackStep:
            m_overlays->showReadout();
            break;
        case CommandId::Speed:
        case CommandId::SpeedUp:
        case CommandId::SpeedDown:
        case CommandId::SpeedHalve:
        case CommandId::SpeedDouble:
        case CommandId::SpeedReset:
            showSpeed();
            break;
        case CommandId::AbLoop:
            showLoop();
            break;
        case CommandId::LoopFile:
            m_overlays->showMessage(m_texts[p.loopAll() ? Text::LoopFileOn : Text::LoopFileOff]);
            break;
        default:
            break;
        }
    });
    d.setHandler(CommandId::Open, [this](const Command &) { openWithDialog(); });
    d.setHandler(CommandId::OpenFile, [this](const Command &c) {
        openPath(QFile::encodeName(c.text).toStdString(), c.number != 0);
    });
    // The file gone to is named, as the title bar does not name it, unless a
    // file passed over on the way is being named.
    const auto stepFile = [this, &p](bool moved, Text none, int skipsBefore) {
        if (!moved)
            m_overlays->showMessage(m_texts[none]);
        else if (m_skips == skipsBefore && (p.loaded() || p.opening()))
            m_overlays->showMessage(QFileInfo(QFile::decodeName(QByteArray::fromStdString(p.fileName()))).fileName());
    };
    d.setHandler(CommandId::NextFile, [this, &p, stepFile](const Command &) {
        const int skips = m_skips;
        stepFile(p.nextFile(), Text::NoNextFile, skips);
    });
    d.setHandler(CommandId::PreviousFile, [this, &p, stepFile](const Command &) {
        const int skips = m_skips;
        stepFile(p.previousFile(), Text::NoPreviousFile, skips);
    });
    d.setHandler(CommandId::Stop, [this, &p](const Command &) {
        m_stopping = true;
        try {
            p.stop();
        } catch (...) {
            m_stopping = false;
            throw;
        }
        m_stopping = false;
    });
    d.setHandler(CommandId::GoTo, [this](const Command &) { askForTime(); });
    d.setHandler(CommandId::BarSpan, [this](const Command &) {
        m_barSpansRecording = !m_barSpansRecording;
        inifunc::WriteUserString(kBarSection, kBarSpanKey, m_barSpansRecording ? "recording" : "file");
        showPositionRange();
        m_overlays->showMessage(m_texts[m_barSpansRecording ? Text::BarSpansRecording : Text::BarSpansFile]);
    });
    d.setHandler(CommandId::SaveAb, [this](const Command &) { saveAb(); });
    d.setHandler(CommandId::FullScreen, [this](const Command &) { m_fullScreen->toggle(); });
    d.setHandler(CommandId::LeaveFullScreen, [this](const Command &) { m_fullScreen->leave(); });
    d.setHandler(CommandId::KeepAspect, [this](const Command &) { toggleKeepAspect(); });
    d.setHandler(CommandId::Screenshot, [this](const Command &) { saveFrame(); });
    d.setHandler(CommandId::Stats, [this](const Command &) { m_overlays->toggleStats(); });
    d.setHandler(CommandId::Keys, [this](const Command &) { showKeyHelp(); });
    d.setHandler(CommandId::Quit, [this](const Command &) { close(); });
    d.setHandler(CommandId::Language, [this](const Command &c) {
        const QString stem = c.text.toLower();
        if (stem != QStringLiteral("english") && stem != QStringLiteral("chinese"))
            throw zd::Exception("Unknown language " + c.text.toStdString());
        setLanguage(stem.toStdString());
    });
    d.setHandler(CommandId::About, [this](const Command &) { showAbout(); });
    d.setHandler(CommandId::ContextMenu, [this](const Command &) { showContextMenu(QCursor::pos()); });
    d.setHandler(CommandId::Raise, [this](const Command &) {
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        show();
        raise();
        activateWindow();
    });
    // Zoom and pan belong to the video area; while zoomed, frames come in
    // full. A file opened starts at 1x, but a list that runs on into its next
    // file while playing keeps the zoom: its files play as one recording.
    const auto showZoom = [this] {
        m_overlays->showMessage(m_texts[Text::ZoomMessage].arg(imgVideo->zoomView().factor(), 0, 'g', 3));
    };
    d.setHandler(CommandId::Zoom, [this, showZoom](const Command &c) {
        imgVideo->zoom(c.number);
        showZoom();
    });
    d.setHandler(CommandId::ZoomReset, [this, showZoom](const Command &) {
        imgVideo->resetZoom();
        showZoom();
    });
    connect(imgVideo, &VideoImage::zoomChanged, this, [&p](double factor) { p.setFullSizeDecode(factor > 1); });
    connect(&p, &zd::playback::Playback::opened, imgVideo, [this, &p] {
        if (!p.playing())
            imgVideo->resetZoom();
    });
    connect(imgVideo, &VideoImage::wheelTurned, this, [this](int notches, Qt::KeyboardModifiers modifiers) {
        using zd::ui::Gesture;
        if (modifiers != Qt::NoModifier && modifiers != Qt::ControlModifier)
            return;
        const bool ctrl = modifiers == Qt::ControlModifier;
        const Gesture gesture = notches > 0 ? (ctrl ? Gesture::CtrlWheelUp : Gesture::WheelUp)
                                            : (ctrl ? Gesture::CtrlWheelDown : Gesture::WheelDown);
        if (const std::optional<Command> command = m_bindings.forGesture(gesture))
            for (int i = 0; i < std::abs(notches); ++i)
                run(*command);
    });
    // Open recent: every file opened is remembered, and one that has gone is
    // dropped once an open names it missing. The list is a convenience: a
    // settings file that cannot be written leaves it as it was, unannounced.
    connect(&p, &zd::playback::Playback::opened, this, [&p] {
        try {
            zd::ui::RememberRecentFile(p.fileName());
        } catch (const zd::EIniFileException &) {
        }
    });
    connect(&p, &zd::playback::Playback::refused, this, [](const std::string &path, const std::string &) {
        try {
            zd::ui::ForgetMissingRecentFile(path);
        } catch (const zd::EIniFileException &) {
        }
    });
}

void TFrmPlayer::setBindings(const zd::ui::Bindings &bindings)
{
    m_bindings = bindings;
    installKeys();
    showKeyList();
}

void TFrmPlayer::showKeyList()
{
    imgVideo->setToolTip(zd::ui::KeyHelpText(m_bindings, m_texts));
    imgVideo->setAccessibleDescription(zd::ui::KeyHelpPlain(m_bindings, m_texts));
    if (m_help)
        m_help->setText(zd::ui::KeyHelpText(m_bindings, m_texts));
}

void TFrmPlayer::installKeys()
{
    for (QShortcut *key : m_keys)
        delete key;
    m_keys.clear();
    // The keys act window-wide, except the ones a focused bar or button has
    // for itself (see eventFilter).
    for (const zd::ui::Binding &row : m_bindings.rows()) {
        if (row.gesture != zd::ui::Gesture::None)
            continue;
        auto *key = new QShortcut(row.key, this);
        key->setContext(Qt::WindowShortcut);
        key->setAutoRepeat(zd::ui::InfoOf(row.command.id).repeats);
        const Command command = row.command;
        connect(key, &QShortcut::activated, this, [this, command] { run(command); });
        // Leaving full screen belongs to full screen only; outside it the key
        // stays free for whatever else wants it.
        if (command.id == CommandId::LeaveFullScreen) {
            key->setProperty("leavesFullScreen", true);
            key->setEnabled(m_fullScreen->active());
        }
        m_keys.push_back(key);
    }
}

bool TFrmPlayer::isFullScreenMode() const
{
    return m_fullScreen->active();
}

QMessageBox *TFrmPlayer::keyHelpBox() const
{
    return m_help;
}

// ---------------------------------------------------------------------------
// Layout and events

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
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride) {
        // Accepting the override hands the key to the focused control instead
        // of the window's shortcut.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::NoModifier && zd::ui::ControlKeepsKey(watched, key->key())) {
            event->accept();
            return true;
        }
        return false;
    }
    if (type == QEvent::Resize) {
        if (watched == m_client)
            layoutClient();
        else if (watched == Panel4)
            Guarded([this] { Panel4Resize(); });
    }
    if (watched == imgVideo)
        return filterVideoEvent(event);
    return QMainWindow::eventFilter(watched, event);
}

bool TFrmPlayer::filterVideoEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        imgVideo->setFocus(Qt::MouseFocusReason);
        return false;
    case QEvent::ContextMenu:
        if (const std::optional<Command> command = m_bindings.forGesture(zd::ui::Gesture::RightClick)) {
            if (command->id == CommandId::ContextMenu)
                showContextMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
            else
                run(*command);
        }
        return true;
    case QEvent::MouseMove:
        m_overlays->showReadout();
        return false;
    case QEvent::MouseButtonDblClick:
        if (const std::optional<Command> command = m_bindings.forGesture(zd::ui::Gesture::DoubleClick))
            run(*command);
        return true;
    case QEvent::ToolTip:
        // The key list is help for a still picture; over a playing one it
        // would cover the video whenever the pointer comes to rest.
        return m_playback->playing();
    default:
        return false;
    }
}

namespace {

// The paths of a list as one command's text: each ends with a NUL character,
// which no path can hold.
QString ListText(const QStringList &files)
{
    QString text;
    for (const QString &file : files)
        text += file + QChar(0);
    return text;
}

void AnswerDrag(QDropEvent *event)
{
    const Qt::DropAction action = zd::ui::DropActionFor(event->possibleActions());
    if (action != Qt::IgnoreAction && !zd::ui::DroppedFile(event->mimeData()).isEmpty()) {
        event->setDropAction(action);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace

void TFrmPlayer::dragEnterEvent(QDragEnterEvent *event)
{
    AnswerDrag(event);
}

void TFrmPlayer::dragMoveEvent(QDragMoveEvent *event)
{
    AnswerDrag(event);
}

void TFrmPlayer::dropEvent(QDropEvent *event)
{
    const QStringList files = zd::ui::DroppedFiles(event->mimeData());
    const QString path = files.isEmpty() ? QString() : files.front();
    const Qt::DropAction action = zd::ui::DropActionFor(event->possibleActions());
    if (path.isEmpty() || action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // Never the proposed Move: the source would take it as leave to delete
    // the file.
    event->setDropAction(action);
    event->accept();
    // Opened once the drop has been answered, so that an error box does not
    // hold up the program the file was dragged from.
    // Several files dropped together play as one list.
    const zd::ui::Command open = files.size() == 1 ? zd::ui::MakeText(CommandId::OpenFile, path)
                                                   : zd::ui::MakeText(CommandId::OpenFiles, ListText(files));
    QTimer::singleShot(0, this, [this, open] { run(open); });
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
// Playback controller: each handler issues its command

void TFrmPlayer::FormCreate()
{
    imgVideo->clear();
}

void TFrmPlayer::FormClose()
{
    // A clip being saved stops with the window; it leaves no file behind.
    m_clipSaver->cancel();
    btnStopClick();
}

void TFrmPlayer::setPlayButtonCaption(const QString &caption)
{
    btnPlay->setText(AnsiText(caption));
}

void TFrmPlayer::btnOpenClick()
{
    run(CommandId::Open);
}

void TFrmPlayer::openWithDialog()
{
    const QString chosen = OpenDialog ? OpenDialog(this, OpenDialogFilter) : QString();
    if (!chosen.isEmpty())
        openPath(QFile::encodeName(chosen).toStdString(), false);
}

void TFrmPlayer::openPath(const std::string &path, bool keepOpen)
{
    m_playback->open(path, keepOpen);
}

void TFrmPlayer::OpenFromCommandLine()
{
    if (m_start.files.size() > 1) {
        // Several files named: one list, the first of them open for the Play
        // that follows at start-up.
        m_playback->openList(m_start.files, true);
        if (m_start.start)
            m_playback->seekToTime(*m_start.start);
        if (m_start.speed)
            m_playback->setSpeedFactor(*m_start.speed);
        return;
    }
    const QString argument = m_start.arguments.size() > 1 ? m_start.arguments.at(1) : QString();
    const std::string path =
        m_start.firstArgumentBytes ? *m_start.firstArgumentBytes : QFile::encodeName(argument).toStdString();
    if (path.empty())
        return;
    // The container stays open for the Play that follows at start-up.
    zd::ui::Command open = zd::ui::MakeText(CommandId::OpenFile, QFile::decodeName(QByteArray::fromStdString(path)));
    open.number = 1;
    // A name that does not decode in the locale is opened by its bytes.
    if (QFile::encodeName(open.text).toStdString() != path)
        openPath(path, true);
    else
        run(open);
    if (m_start.start)
        m_playback->seekToTime(*m_start.start);
    if (m_start.speed)
        m_playback->setSpeedFactor(*m_start.speed);
}

void TFrmPlayer::btnPlayClick()
{
    run(CommandId::PlayPause);
}

void TFrmPlayer::tm_videoTimer()
{
    m_playback->tick();
}

void TFrmPlayer::TrackBar1Change()
{
    // Over a whole recording the bar names a frame of the recording, which
    // may lie in another file.
    if (barSpansRecording())
        run(zd::ui::MakeText(CommandId::SeekTo, QStringLiteral("#%1").arg(TrackBar1->value())));
    else
        run(CommandId::SeekFrame, TrackBar1->value());
}

bool TFrmPlayer::barSpansRecording() const
{
    return m_barSpansRecording && m_playback->recording().isList();
}

void TFrmPlayer::showPositionRange()
{
    m_preview->setSpansRecording(barSpansRecording());
    const QSignalBlocker quiet(TrackBar1);
    if (barSpansRecording()) {
        TrackBar1->setMaximum(BarValue(m_playback->recordingFrames()));
        TrackBar1->setValue(BarValue(m_playback->recordingPosition()));
    } else {
        TrackBar1->setMaximum(m_playback->frameCount());
        TrackBar1->setValue(m_playback->position());
    }
}

void TFrmPlayer::askForTime()
{
    if (!m_playback->loaded())
        return;
    const QString answer = TimeDialog ? TimeDialog(this, m_texts[Text::GoToTitle], m_texts[Text::GoToPrompt])
                                      : QInputDialog::getText(this, m_texts[Text::GoToTitle], m_texts[Text::GoToPrompt]);
    if (answer.trimmed().isEmpty())
        return;
    if (!zd::container::ParseTimeSpec(answer.trimmed().toStdString())) {
        m_overlays->showMessage(m_texts[Text::GoToInvalid].arg(answer.trimmed()));
        return;
    }
    run(zd::ui::MakeText(CommandId::SeekTo, answer.trimmed()));
}

void TFrmPlayer::TrackBar2Change()
{
    run(CommandId::Speed, TrackBar2->value());
}

void TFrmPlayer::btnStopClick()
{
    run(CommandId::Stop);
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
    run(CommandId::Quit);
}

void TFrmPlayer::AboutClick()
{
    run(CommandId::About);
}

void TFrmPlayer::showAbout()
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
    // A refusal of the command line's file stays up for the user to read.
    m_overlays->holdMessage();
    btnPlayClick();
    if (!m_bindingProblems.isEmpty())
        m_overlays->showMessage(m_texts[Text::BindingProblem].arg(m_bindingProblems.join(QStringLiteral("; "))), 0,
                                false);
}

// ---------------------------------------------------------------------------
// Interface language

void TFrmPlayer::ApplyLanguage(const std::string &name)
{
    // The file lies in the program folder's lang/, so a language switch needs
    // nothing from config.ini but the name.
    const std::string path = inifunc::ProgramFolder() + "lang/" + name;
    // A missing file or key leaves the built-in English caption; a key present
    // with an empty value is applied as empty. The eleven captions are read
    // in one pass over the file.
    std::vector<std::u16string_view> keys;
    for (const zd::ui::CaptionKey &caption : zd::ui::kCaptions)
        keys.push_back(caption.key);
    const std::vector<std::u16string> values = zd::IniFile(path).readStrings(u"player", keys, zd::ui::kMissingText);
    auto caption = [&values](std::size_t i) {
        const std::u16string_view english = zd::ui::kCaptions[i].english;
        return values[i] == zd::ui::kMissingText ? QString::fromUtf16(english.data(), qsizetype(english.size()))
                                                 : QString::fromStdU16String(values[i]);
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
    applyTexts(path);
    emit languageApplied(path);
}

void TFrmPlayer::applyTexts(const std::string &languagePath)
{
    m_texts.load(languagePath);
    // Qt's own buttons and dialogs speak the language too, where Debian ships
    // Qt's translations for it.
    loadQtTranslations(m_texts.locale());
    m_overlays->setTexts(m_texts);
    // Only the words changed: the keys stay as they are.
    showKeyList();
}

void TFrmPlayer::loadQtTranslations(const QString &locale)
{
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator);
        delete m_qtTranslator;
        m_qtTranslator = nullptr;
    }
    if (locale.isEmpty())
        return;
    auto *translator = new QTranslator(this);
    if (!translator->load(QStringLiteral("qtbase_") + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
    m_qtTranslator = translator;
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
    run(zd::ui::MakeText(CommandId::Language, QStringLiteral("english")));
}

void TFrmPlayer::ChineseClick()
{
    run(zd::ui::MakeText(CommandId::Language, QStringLiteral("chinese")));
}

void TFrmPlayer::setLanguage(const std::string &stem)
{
    inifunc::WriteIniString("language", "name", stem);
    LanguageFile = stem;
    ApplyLanguage(stem);
}

// ---------------------------------------------------------------------------
// Window services of the commands

void TFrmPlayer::showSpeed()
{
    static constexpr Text kWords[] = {Text::SpeedSlow, Text::SpeedNormal, Text::SpeedDouble};
    static constexpr double kNominal[] = {0.3, 1.0, 2.0};
    const zd::playback::Speed speed = m_playback->speed();
    const int position = int(speed);
    if (m_playback->beyondBar()) {
        m_overlays->showMessage(m_texts[Text::SpeedMessage].arg(QString::number(m_playback->speedFactor()) + u'x'));
        return;
    }
    double factor = kNominal[position - 1];
    if (m_playback->loaded() && m_playback->fps() > 0)
        factor = double(zd::playback::Playback::SpeedRate(m_playback->fps(), speed)) / m_playback->fps();
    const QString amount = QString::number(std::round(factor * 10) / 10);
    m_overlays->showMessage(
        m_texts[Text::SpeedMessage].arg(QStringLiteral("%1 (%2x)").arg(m_texts[kWords[position - 1]], amount)));
}

void TFrmPlayer::showKeyHelp()
{
    if (m_help) {
        m_help->raise();
        m_help->activateWindow();
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Information, windowTitle(), zd::ui::KeyHelpText(m_bindings, m_texts),
                                QMessageBox::Close, this);
    box->setObjectName(QStringLiteral("keyHelp"));
    box->setTextFormat(Qt::RichText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    m_help = box;
    box->show();
}

void TFrmPlayer::toggleKeepAspect()
{
    const bool keep = !imgVideo->keepAspect();
    imgVideo->setKeepAspect(keep);
    // A preference of this user's; a settings file that cannot be written
    // costs the remembering, not the toggle.
    try {
        inifunc::WriteUserString("extras", "keepAspect", keep ? "1" : "0");
    } catch (...) {
    }
}

void TFrmPlayer::saveFrame()
{
    const int frame = m_playback->shownFrame();
    if (!m_playback->loaded() || frame < 0)
        return;
    if (m_saver->busy()) {
        m_overlays->showMessage(m_texts[Text::SaveBusy]);
        return;
    }
    const std::string path = m_playback->fileName();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString base = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).completeBaseName();
    const QString target = QDir(folder).filePath(QStringLiteral("%1-frame%2-%3.png")
                                                     .arg(base)
                                                     .arg(frame)
                                                     .arg(QDateTime::currentDateTime().toString(
                                                         QStringLiteral("yyyyMMdd-hhmmss"))));
    m_saver->save(path, frame, target);
}

void TFrmPlayer::showLoop()
{
    const zd::playback::Playback &p = *m_playback;
    const auto time = [&p](int frame) {
        return QString::fromStdString(zd::ui::FrameTimeText(unsigned(frame), p.fps()));
    };
    if (p.loopsMarks())
        m_overlays->showMessage(m_texts[Text::LoopAb].arg(time(*p.markA()), time(*p.markB())));
    else if (p.markA())
        m_overlays->showMessage(m_texts[Text::LoopASet].arg(time(*p.markA())));
    else
        m_overlays->showMessage(m_texts[Text::LoopAbOff]);
}

void TFrmPlayer::saveAb()
{
    const zd::playback::Playback &p = *m_playback;
    if (!p.loaded() || !p.loopsMarks())
        return;
    if (m_clipSaver->busy()) {
        m_overlays->showMessage(m_texts[Text::SaveAbBusy]);
        return;
    }
    // The marks and the file are taken before the dialog: what is saved is
    // what was marked when the user asked.
    const std::string path = p.fileName();
    const int first = *p.markA();
    const int end = *p.markB() + 1;
    const QFileInfo source(QFile::decodeName(QByteArray::fromStdString(path)));
    const QString suggested = source.dir().filePath(
        QStringLiteral("%1-%2-%3.kqc").arg(source.completeBaseName()).arg(first).arg(end - 1));
    const QString chosen = SaveClipDialog ? SaveClipDialog(this, suggested) : QString();
    if (chosen.isEmpty())
        return;
    m_clipSaver->save(path, first, end, chosen);
    m_overlays->showMessage(m_texts[Text::SaveAbProgress].arg(0), 0, false);
}

QMenu *TFrmPlayer::contextMenu()
{
    delete m_menu;
    zd::ui::MenuState state;
    state.loaded = m_playback->loaded();
    state.playing = m_playback->playing();
    state.speed = int(m_playback->speed());
    state.fullScreen = m_fullScreen->active();
    state.keepAspect = imgVideo->keepAspect();
    state.marks = m_playback->loopsMarks();
    state.hasNext = m_playback->hasNextFile();
    state.hasPrevious = m_playback->hasPreviousFile();
    state.language = QString::fromStdString(LanguageFile);
    for (const std::string &path : zd::ui::ReadRecentFiles())
        state.recent << QFile::decodeName(QByteArray::fromStdString(path));
    m_menu = zd::ui::BuildContextMenu(this, state, m_bindings, m_texts, [this](const Command &c) { run(c); });
    return m_menu;
}

void TFrmPlayer::showContextMenu(const QPoint &globalPos)
{
    contextMenu()->popup(globalPos);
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
