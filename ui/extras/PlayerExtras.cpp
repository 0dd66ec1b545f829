#include "ui/extras/PlayerExtras.h"

#include "ui/ErrorBox.h"
#include "ui/Unit1.h"
#include "ui/VideoImage.h"
#include "ui/extras/PositionReadout.h"
#include "ui/extras/Background.h"
#include "settings/inifunc.h"
#include "ui/playback/Playback.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QActionGroup>
#include <QDateTime>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QWindow>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <functional>

namespace zd::ui {

namespace {

struct KeyLine {
    const char *keys;
    Text what;
};

constexpr KeyLine kKeyLines[] = {
    {"Space", Text::KeySpace},
    {". / ,", Text::KeyStep},
    {"Right / Left", Text::KeySeek},
    {"Home / End", Text::KeyHomeEnd},
    {"] / [", Text::KeySpeed},
    {"F, double-click", Text::KeyFullScreen},
    {"Esc", Text::KeyEsc},
    {"A", Text::KeyAspect},
    {"S", Text::KeySave},
    {"Ctrl+O", Text::KeyOpen},
    {"Ctrl+Q, Q", Text::KeyQuit},
    {"I", Text::KeyStats},
    {"F1", Text::KeyHelp},
    {"Tab", Text::KeyTab},
    {"Right-click", Text::KeyMenu},
    {"Drop a file", Text::KeyDrop},
};

// The readout, the messages and the statistics: light text on a dimmed patch
// of the picture.
const QString kOverlayStyle = QStringLiteral(
    "QLabel { color: white; background-color: rgba(0, 0, 0, 170); border-radius: 4px; padding: 4px 8px; }");

QStyleOptionSlider SliderOption(const QSlider *bar)
{
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_None;
    opt.activeSubControls = QStyle::SC_None;
    opt.orientation = bar->orientation();
    opt.maximum = bar->maximum();
    opt.minimum = bar->minimum();
    opt.tickPosition = bar->tickPosition();
    opt.tickInterval = bar->tickInterval();
    opt.upsideDown = bar->orientation() == Qt::Horizontal
                         ? bar->invertedAppearance() != (opt.direction == Qt::RightToLeft)
                         : !bar->invertedAppearance();
    opt.direction = Qt::LeftToRight;
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    if (bar->orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    return opt;
}

} // namespace

QString KeyHelpText(const ExtrasTexts &texts)
{
    QString html = QStringLiteral("<table cellspacing=\"2\">");
    for (const KeyLine &line : kKeyLines)
        html += QStringLiteral("<tr><td><b>%1</b>&nbsp;&nbsp;</td><td>%2</td></tr>")
                    .arg(QString::fromLatin1(line.keys).toHtmlEscaped(), texts[line.what].toHtmlEscaped());
    html += QStringLiteral("</table>");
    return html;
}

QString DroppedFile(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return QString();
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && !QFileInfo(path).isDir())
            return path;
    }
    return QString();
}

Qt::DropAction DropActionFor(Qt::DropActions possible)
{
    if (possible & Qt::CopyAction)
        return Qt::CopyAction;
    if (possible & Qt::LinkAction)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

int SliderValueAt(const QSlider *bar, const QPoint &pos)
{
    const QStyleOptionSlider opt = SliderOption(bar);
    const QStyle *style = bar->style();
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, bar);
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, bar);
    int offset, span;
    if (bar->orientation() == Qt::Horizontal) {
        span = groove.width() - handle.width();
        offset = pos.x() - groove.x() - handle.width() / 2;
    } else {
        span = groove.height() - handle.height();
        offset = pos.y() - groove.y() - handle.height() / 2;
    }
    return QStyle::sliderValueFromPosition(bar->minimum(), bar->maximum(), offset, std::max(span, 0),
                                           opt.upsideDown);
}

PlayerExtras *AttachPlayerExtras(TFrmPlayer *window)
{
    return new PlayerExtras(window);
}

PlayerExtras::PlayerExtras(TFrmPlayer *window)
    : QObject(window), m_window(window), m_playback(&window->playback()),
      m_video(window->imgVideo), m_bar(window->TrackBar1)
{
    setObjectName(QStringLiteral("playerExtras"));

    // The keys act window-wide, except the ones a focused bar or button has
    // for itself (see controlKeepsKey); held down, Space does not repeat.
    addKey(Qt::Key_Space, false, [this] { togglePlay(); });
    addKey(Qt::Key_Period, true, [this] { stepFrame(+1); });
    addKey(Qt::Key_Comma, true, [this] { stepFrame(-1); });
    addKey(Qt::Key_Right, true, [this] { seekSeconds(+5); });
    addKey(Qt::Key_Left, true, [this] { seekSeconds(-5); });
    addKey(Qt::Key_Home, false, [this] { seekToStart(); });
    addKey(Qt::Key_End, false, [this] { seekToEnd(); });
    addKey(Qt::Key_BracketLeft, false, [this] { stepSpeed(-1); });
    addKey(Qt::Key_BracketRight, false, [this] { stepSpeed(+1); });
    addKey(Qt::Key_F, false, [this] { toggleFullScreen(); });
    addKey(Qt::Key_F1, false, [this] { showKeyHelp(); });
    addKey(Qt::Key_I, false, [this] { toggleStats(); });
    addKey(Qt::Key_A, false, [this] { toggleKeepAspect(); });
    addKey(Qt::Key_S, false, [this] { saveFrame(); });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_O), false, [this] { Guarded([this] { m_window->OpenClick(); }); });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Q), false, [this] { m_window->close(); });
    addKey(Qt::Key_Q, false, [this] { m_window->close(); });
    // Esc belongs to full screen only; outside it the key stays free.
    m_leaveKey = addKey(Qt::Key_Escape, false, [this] { leaveFullScreen(); });
    m_leaveKey->setEnabled(false);

    // The readout over the video: hidden unless a step, a seek or a pause has
    // just happened, so nothing covers the picture while it plays.
    m_overlay = new QLabel(window->imgVideo);
    m_overlay->setObjectName(QStringLiteral("positionReadout"));
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_overlay->setStyleSheet(kOverlayStyle);
    QFont overlayFont = m_overlay->font();
    overlayFont.setBold(true);
    m_overlay->setFont(overlayFont);
    m_overlay->hide();
    m_fade = new QGraphicsOpacityEffect(m_overlay);
    m_fade->setOpacity(1.0);
    m_overlay->setGraphicsEffect(m_fade);
    m_fadeOut = new QPropertyAnimation(m_fade, "opacity", this);
    m_fadeOut->setStartValue(1.0);
    m_fadeOut->setEndValue(0.0);
    m_fadeOut->setDuration(kReadoutFadeMs);
    connect(m_fadeOut, &QPropertyAnimation::finished, m_overlay, &QWidget::hide);
    m_hold = new QTimer(this);
    m_hold->setSingleShot(true);
    m_hold->setInterval(kReadoutHoldMs);
    connect(m_hold, &QTimer::timeout, m_fadeOut, [this] { m_fadeOut->start(); });

    // Messages (a refused file, a new speed, a saved frame) at the foot of the
    // video, apart from the readout.
    m_message = new QLabel(window->imgVideo);
    m_message->setObjectName(QStringLiteral("overlayMessage"));
    m_message->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_message->setStyleSheet(kOverlayStyle);
    m_message->hide();
    m_messageHold = new QTimer(this);
    m_messageHold->setSingleShot(true);
    connect(m_messageHold, &QTimer::timeout, m_message, &QWidget::hide);
    connect(window, &TFrmPlayer::openRefused, this, [this](const QString &path, const QString &reason) {
        showMessage(RefusalMessage(m_texts, path, reason));
    });
    connect(window, &TFrmPlayer::languageApplied, this, &PlayerExtras::languageApplied);

    // While the readout is up, it follows the frames.
    connect(m_playback, &zd::playback::Playback::positionChanged, this, [this](int frame) {
        if (m_overlay->isVisible()) {
            m_overlay->setText(readoutText(frame));
            m_overlay->adjustSize(); // more digits need more room
        }
    });
    // A move of the speed bar by the user names the new speed; the value has
    // changed once the queued call runs.
    connect(window->TrackBar2, &QSlider::actionTriggered, this,
            [this] { QTimer::singleShot(0, this, [this] { showSpeed(); }); });

    // In full screen a move of the mouse brings the bottom bar back for a while.
    m_barHold = new QTimer(this);
    m_barHold->setSingleShot(true);
    m_barHold->setInterval(kFullScreenBarMs);
    connect(m_barHold, &QTimer::timeout, this, [this] {
        if (!m_fullScreen)
            return;
        if (m_window->Panel2->underMouse() || m_window->TrackBar1->isSliderDown())
            m_barHold->start();
        else
            m_window->Panel2->hide();
    });

    // The statistics, in the corner opposite the readout, refreshed twice a
    // second while shown.
    m_stats = new QLabel(window->imgVideo);
    m_stats->setObjectName(QStringLiteral("playbackStats"));
    m_stats->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_stats->setStyleSheet(kOverlayStyle);
    QFont statsFont(QStringLiteral("monospace"));
    statsFont.setStyleHint(QFont::Monospace);
    statsFont.setPixelSize(12);
    m_stats->setFont(statsFont);
    m_stats->hide();
    m_statsRefresh = new QTimer(this);
    m_statsRefresh->setInterval(kStatsRefreshMs);
    connect(m_statsRefresh, &QTimer::timeout, this, [this] { refreshStats(); });

    // In full screen the pointer hides while it rests, so that nothing but the
    // picture is on the screen.
    m_cursorIdle = new QTimer(this);
    m_cursorIdle->setSingleShot(true);
    m_cursorIdle->setInterval(kCursorIdleMs);
    connect(m_cursorIdle, &QTimer::timeout, this, [this] {
        if (m_fullScreen)
            m_video->setCursor(Qt::BlankCursor);
    });

    // The File menu's Play item is checked exactly while playing, so its
    // unchecking marks every pause, whichever control caused it. The check is
    // made once the handlers have run, when the state is final.
    connect(window->Play1, &QAction::toggled, this, [this](bool checked) {
        if (checked)
            return;
        QTimer::singleShot(0, this, [this] {
            if (m_playback->loaded() && !m_playback->playing())
                showReadout();
        });
    });

    // The position under the pointer while the bar is dragged or hovered.
    connect(window->TrackBar1, &QSlider::sliderMoved, this, [this](int value) {
        const QSlider *bar = m_window->TrackBar1;
        const QStyleOptionSlider opt = SliderOption(bar);
        const QRect handle =
            bar->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, bar);
        showBarTooltip(value, bar->mapToGlobal(QPoint(handle.center().x(), 0)));
    });
    window->TrackBar1->setMouseTracking(true);
    window->TrackBar1->installEventFilter(this);
    connect(window->TrackBar1, &QSlider::sliderReleased, this, [this] { hidePreview(); });
    // Previews name frames of the file they were decoded from: another file
    // makes every one of them stale, also one still being decoded.
    connect(m_playback, &zd::playback::Playback::opened, this, [this] {
        ++m_previewFile;
        m_previewShown = -1;
    });

    m_preview = new QLabel(window, Qt::ToolTip | Qt::FramelessWindowHint);
    m_preview->setObjectName(QStringLiteral("seekPreview"));
    m_preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_preview->setStyleSheet(QStringLiteral("QLabel { background: black; border: 1px solid white; }"));
    m_preview->hide();

    // Keep aspect is remembered per user; the default stretches.
    window->imgVideo->setKeepAspect(inifunc::ReadUserString("extras", "keepAspect", "0") == "1");

    window->imgVideo->setToolTip(KeyHelpText(m_texts));
    window->imgVideo->installEventFilter(this);
    // Moves of the mouse over the video bring up the readout (and, in full
    // screen, the bottom bar and the pointer), so tracking stays on throughout.
    window->imgVideo->setMouseTracking(true);

    // The video area is where the player keys belong: it takes the focus at
    // start, on a click and by Tab, and the bars and buttons keep their own
    // keys while they have it.
    window->imgVideo->setFocusPolicy(Qt::StrongFocus);
    window->imgVideo->setFocus(Qt::OtherFocusReason);
    for (QWidget *control : {static_cast<QWidget *>(window->btnOpen), static_cast<QWidget *>(window->btnPlay),
                             static_cast<QWidget *>(window->TrackBar1), static_cast<QWidget *>(window->TrackBar2)})
        control->installEventFilter(this);

    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

QShortcut *PlayerExtras::addKey(const QKeySequence &key, bool autoRepeat, std::function<void()> command)
{
    auto *shortcut = new QShortcut(key, m_window);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(autoRepeat);
    connect(shortcut, &QShortcut::activated, this, std::move(command));
    return shortcut;
}

// ---------------------------------------------------------------------------
// Playback commands

void PlayerExtras::togglePlay()
{
    Guarded([this] { m_window->btnPlayClick(); });
}

void PlayerExtras::showFrameWhilePaused(int frame)
{
    // The owner opens the file for this one frame and lets it go again; the
    // frame is shown as a tick shows it, so that Play carries on after it.
    m_playback->step(frame);
}

void PlayerExtras::stepFrame(int delta)
{
    if (!m_playback->loaded() || m_playback->playing() || m_playback->frameCount() == 0)
        return;
    // The position bar shows the frame last shown; at its end (one past the
    // last frame) a step back lands on the last frame.
    const int shown = std::min(m_window->TrackBar1->value(), int(m_playback->frameCount()));
    const int target = shown + delta;
    if (target < 0 || target >= int(m_playback->frameCount()))
        return;
    Guarded([this, target] { showFrameWhilePaused(target); });
    showReadout();
}

void PlayerExtras::seekSeconds(int seconds)
{
    QSlider *bar = m_window->TrackBar1;
    const int target = std::clamp(bar->value() + seconds * int(m_playback->fps()), bar->minimum(), bar->maximum());
    Guarded([bar, target] { bar->setValue(target); });
    showReadout();
}

void PlayerExtras::seekToStart()
{
    QSlider *bar = m_window->TrackBar1;
    Guarded([bar] { bar->setValue(bar->minimum()); });
    showReadout();
}

void PlayerExtras::seekToEnd()
{
    // The bar ends one past the last frame; End shows the last frame itself.
    const int last = int(m_playback->frameCount()) - 1;
    if (!m_playback->loaded() || last < 0)
        return;
    QSlider *bar = m_window->TrackBar1;
    Guarded([bar, last] { bar->setValue(last); });
    // While paused a seek only picks the next frame; the picture follows here.
    if (!m_playback->playing())
        Guarded([this, last] { showFrameWhilePaused(last); });
    showReadout();
}

void PlayerExtras::stepSpeed(int delta)
{
    chooseSpeed(m_window->TrackBar2->value() + delta);
}

void PlayerExtras::chooseSpeed(int position)
{
    // Through the speed bar, which keeps the position in its range.
    QSlider *bar = m_window->TrackBar2;
    Guarded([bar, position] { bar->setValue(position); });
    showSpeed();
}

void PlayerExtras::showSpeed()
{
    static constexpr Text kWords[] = {Text::SpeedSlow, Text::SpeedNormal, Text::SpeedDouble};
    static constexpr double kNominal[] = {0.3, 1.0, 2.0};
    const int position = std::clamp(m_window->TrackBar2->value(), 1, 3);
    double factor = kNominal[position - 1];
    if (m_playback->loaded() && m_playback->fps() > 0)
        factor = double(zd::playback::Playback::SpeedRate(m_playback->fps(), position)) / m_playback->fps();
    const QString amount = QString::number(std::round(factor * 10) / 10);
    showMessage(m_texts[Text::SpeedMessage].arg(
        QStringLiteral("%1 (%2x)").arg(m_texts[kWords[position - 1]], amount)));
}

// ---------------------------------------------------------------------------
// Messages

QString RefusalMessage(const ExtrasTexts &texts, const QString &path, const QString &reason)
{
    const QString name = QFileInfo(path).fileName();
    const QByteArray bytes = QFile::encodeName(path);
    Text which = Text::CannotOpenNotKqc;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::path(bytes.toStdString()), error))
        which = Text::CannotOpenMissing;
    else if (reason.endsWith(QStringLiteral(": is in use by another program")))
        which = Text::CannotOpenInUse;
    else if (reason.endsWith(QStringLiteral(": permission denied")))
        which = Text::CannotOpenDenied;
    return texts[which].arg(name.isEmpty() ? path : name);
}

void PlayerExtras::showMessage(const QString &text, int ms)
{
    m_message->setText(text);
    placeMessage();
    m_message->show();
    m_message->raise();
    m_messageHold->start(ms);
}

void PlayerExtras::placeMessage()
{
    m_message->setFont(m_overlay->font());
    m_message->adjustSize();
    const int margin = std::max(12, m_overlay->font().pixelSize() * 3 / 4);
    m_message->move(margin, std::max(0, m_video->height() - m_message->height() - margin));
}

void PlayerExtras::languageApplied(const std::string &path)
{
    m_texts.load(path);
    m_video->setToolTip(KeyHelpText(m_texts));
    if (m_help)
        m_help->setText(KeyHelpText(m_texts));
}

// ---------------------------------------------------------------------------
// Position readout

void PlayerExtras::showReadout()
{
    if (!m_playback->loaded())
        return;
    m_overlay->setText(readoutText(m_window->TrackBar1->value()));
    placeOverlay();
    m_overlay->adjustSize();
    m_fadeOut->stop();
    m_fade->setOpacity(1.0);
    m_overlay->show();
    m_overlay->raise();
    m_hold->start();
}

QString PlayerExtras::readoutText(int frame) const
{
    return QString::fromStdString(PositionReadout(unsigned(std::max(frame, 0)), m_playback->frameCount(),
                                                  m_playback->fps(), m_texts[Text::ReadoutFrame].toStdString()));
}

void PlayerExtras::placeOverlay()
{
    // Readable from the sofa in full screen, and no larger than needed in the
    // window.
    const int height = m_video->height();
    QFont font = m_overlay->font();
    const int pixels = std::clamp(height / 28, 16, 40);
    if (font.pixelSize() != pixels) {
        font.setPixelSize(pixels);
        m_overlay->setFont(font);
        m_overlay->adjustSize();
    }
    const int margin = std::max(12, pixels * 3 / 4);
    m_overlay->move(margin, margin);
}

void PlayerExtras::showBarTooltip(int value, const QPoint &globalPos)
{
    if (!m_playback->loaded())
        return;
    QToolTip::showText(globalPos, readoutText(value), m_window->TrackBar1);
    if (m_playback->frameCount() > 0)
        requestPreview(std::min(value, int(m_playback->frameCount()) - 1), globalPos);
}

// ---------------------------------------------------------------------------
// Seek preview

void PlayerExtras::requestPreview(int frame, const QPoint &globalPos)
{
    m_previewWanted = frame;
    m_previewAt = globalPos;
    if (frame == m_previewShown) {
        placePreview();
        m_preview->show();
        return;
    }
    // One decode at a time: while it runs, only the latest wish is kept, so a
    // fast drag costs no queue of stale frames.
    if (m_previewBusy < 0)
        startPreviewDecode();
}

void PlayerExtras::startPreviewDecode()
{
    const int frame = m_previewWanted;
    m_previewBusy = frame;
    const QSize full = m_playback->stats().pictureSize;
    const int height = full.isValid() && full.width() > 0
                           ? std::clamp(kPreviewWidth * full.height() / full.width(), 16, 2 * kPreviewWidth)
                           : kPreviewWidth * 9 / 16;
    const QSize target(kPreviewWidth, height);
    const std::string path = m_playback->fileName();
    const unsigned file = m_previewFile;
    // Read beside the player (a shared open takes no lock) and decoded at
    // reduced scale on a worker: the window's thread only shows the result.
    RunInBackground<zd::playback::Picture>(
        this, [path, frame, target] { return DecodeFrameOf(path, frame, target); },
        [this, frame, file](const zd::playback::Picture &picture) {
            m_previewBusy = -1;
            if (file != m_previewFile) {
                if (m_previewWanted >= 0)
                    startPreviewDecode();
                return;
            }
            if (!picture.error && !picture.display.isNull() && m_previewWanted >= 0) {
                m_preview->setPixmap(QPixmap::fromImage(picture.display));
                m_preview->adjustSize();
                m_previewShown = frame;
                placePreview();
                m_preview->show();
                emit previewShown(frame);
            }
            if (m_previewWanted >= 0 && m_previewWanted != m_previewShown && m_previewWanted != frame)
                startPreviewDecode();
        });
}

void PlayerExtras::placePreview()
{
    // Above the bar, centred on the pointer, clear of the time tooltip below.
    const QPoint barTop = m_bar->mapToGlobal(QPoint(0, 0));
    m_preview->move(m_previewAt.x() - m_preview->width() / 2, barTop.y() - m_preview->height() - 4);
}

void PlayerExtras::hidePreview()
{
    m_previewWanted = -1;
    m_preview->hide();
}

// ---------------------------------------------------------------------------
// Statistics

void PlayerExtras::toggleStats()
{
    if (m_stats->isVisible()) {
        m_statsRefresh->stop();
        m_stats->hide();
        return;
    }
    m_lastStatsFrames = m_playback->stats().framesShown;
    m_lastStatsAt.start();
    refreshStats();
    m_stats->show();
    m_stats->raise();
    m_statsRefresh->start();
}

void PlayerExtras::refreshStats()
{
    const zd::playback::Stats s = m_playback->stats();
    // The delivered rate over the last refresh, so that it follows the present
    // speed rather than everything played so far.
    const double elapsed = m_lastStatsAt.isValid() ? m_lastStatsAt.restart() / 1000.0 : 0;
    const double delivered =
        elapsed > 0 && m_playback->playing() ? double(s.framesShown - m_lastStatsFrames) / elapsed : 0;
    m_lastStatsFrames = s.framesShown;
    const QString file = QFileInfo(QFile::decodeName(QByteArray::fromStdString(s.file))).fileName();
    QString text = file.isEmpty() ? QStringLiteral("No file") : file;
    if (s.pictureSize.isValid())
        text += QStringLiteral("\n%1 x %2, decoded at 1/%3")
                    .arg(s.pictureSize.width())
                    .arg(s.pictureSize.height())
                    .arg(s.decodeScale);
    text += QStringLiteral("\nRate: %1 fps, delivered %2 fps").arg(s.targetRate).arg(delivered, 0, 'f', 1);
    text += QStringLiteral("\nLate frames: %1").arg(s.lateTicks);
    text += QStringLiteral("\nDecode: %1 ms (median), %2 workers").arg(s.decodeMsMedian, 0, 'f', 1).arg(s.workers);
    text += QStringLiteral("\nQueue: %1 frames ready").arg(s.queued);
    m_stats->setText(text);
    m_stats->adjustSize();
    const int margin = 12;
    m_stats->move(std::max(0, m_video->width() - m_stats->width() - margin), margin);
}

// ---------------------------------------------------------------------------
// Full screen

void PlayerExtras::toggleFullScreen()
{
    if (m_fullScreen)
        leaveFullScreen();
    else
        enterFullScreen();
}

void PlayerExtras::enterFullScreen()
{
    if (m_fullScreen)
        return;
    TFrmPlayer *w = m_window;
    m_savedState = w->windowState();
    m_savedGeometry = (m_savedState & Qt::WindowMaximized) ? w->normalGeometry() : w->geometry();
    m_savedMinimum = w->minimumSize();
    m_savedMaximum = w->maximumSize();
    m_savedMenuVisible = w->MainMenu1->isVisibleTo(w);
    m_savedBarVisible = w->Panel2->isVisibleTo(w);
    m_savedBarFill = w->Panel2->autoFillBackground();

    m_fullScreen = true;
    m_fullScreenReached = false;
    // The size limits are those of a framed window; the screen is larger.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    w->MainMenu1->hide();
    w->Panel2->hide();
    // Over the picture the bar needs its own background, or the video shows
    // through between its controls.
    w->Panel2->setAutoFillBackground(true);
    w->setWindowState((m_savedState & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
    m_leaveKey->setEnabled(true);
    m_cursorIdle->start();
    w->setVideoFillsClient(true);
}

void PlayerExtras::leaveFullScreen()
{
    if (!m_fullScreen)
        return;
    TFrmPlayer *w = m_window;
    m_fullScreen = false;
    m_leaveKey->setEnabled(false);
    m_cursorIdle->stop();
    m_video->unsetCursor();
    w->MainMenu1->setVisible(m_savedMenuVisible);
    w->Panel2->setVisible(m_savedBarVisible);
    w->Panel2->setAutoFillBackground(m_savedBarFill);
    // The limits go back first: a window manager asked to leave full screen
    // for maximized sizes the window by the limits it knows at that moment.
    // Lowering them shrinks a full-screen widget, which clears the widget's
    // own state but not its window's, so the state is set on both.
    w->setMinimumSize(m_savedMinimum);
    w->setMaximumSize(m_savedMaximum);
    const Qt::WindowStates target = m_savedState & ~Qt::WindowFullScreen;
    w->setWindowState(target);
    if (QWindow *handle = w->windowHandle())
        handle->setWindowStates(target);
    if (!(m_savedState & Qt::WindowMaximized))
        w->setGeometry(m_savedGeometry);
    w->setVideoFillsClient(false);
}

// ---------------------------------------------------------------------------
// Drag and drop

void PlayerExtras::openDroppedFile(const QString &path)
{
    if (path.isEmpty())
        return;
    TFrmPlayer *w = m_window;
    Guarded([w, &path] { w->openChosenFile(path); });
}

// ---------------------------------------------------------------------------
// Keep aspect, saving a frame

void PlayerExtras::toggleKeepAspect()
{
    const bool keep = !m_window->imgVideo->keepAspect();
    m_window->imgVideo->setKeepAspect(keep);
    // A preference of this user's; a settings file that cannot be written
    // costs the remembering, not the toggle.
    try {
        inifunc::WriteUserString("extras", "keepAspect", keep ? "1" : "0");
    } catch (...) {
    }
}

void PlayerExtras::saveFrame()
{
    if (!m_playback->loaded() || m_playback->frameCount() == 0)
        return;
    const int frame = std::clamp(m_window->TrackBar1->value(), 0, int(m_playback->frameCount()) - 1);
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
    // Read, decoded at full size and written on a worker: a large frame takes
    // a while, and the window keeps playing meanwhile.
    RunInBackground<bool>(
        this,
        [path, frame, target, folder] {
            const zd::playback::Picture picture = DecodeFrameOf(path, frame, QSize());
            if (picture.error || picture.source.isNull())
                return false;
            QDir().mkpath(folder);
            return picture.source.save(target, "PNG");
        },
        [this, target](const bool &saved) {
            showMessage(m_texts[saved ? Text::FrameSaved : Text::FrameNotSaved].arg(target));
            if (saved)
                emit frameSaved(target);
        });
}

// ---------------------------------------------------------------------------
// Context menu

QMenu *PlayerExtras::contextMenu()
{
    delete m_menu;
    TFrmPlayer *w = m_window;
    auto *menu = new QMenu(w);
    menu->setObjectName(QStringLiteral("contextMenu"));
    m_menu = menu;
    auto add = [menu](QMenu *into, const char *name, const QString &text, std::function<void()> run) {
        QAction *action = into->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        // Run once the menu has closed, so that a dialog or a box it opens is
        // not stacked on a closing menu.
        QObject::connect(action, &QAction::triggered, menu, [run = std::move(run), menu] {
            QTimer::singleShot(0, menu->parent(), run);
        });
        return action;
    };

    QAction *open = add(menu, "menuOpen", m_texts[Text::MenuOpen], [w] { Guarded([w] { w->OpenClick(); }); });
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    QAction *play = add(menu, "menuPlay", m_texts[m_playback->playing() ? Text::MenuPause : Text::MenuPlay],
                        [this] { togglePlay(); });
    play->setShortcut(QKeySequence(Qt::Key_Space));
    play->setEnabled(m_playback->loaded());

    QMenu *speed = menu->addMenu(m_texts[Text::MenuSpeed]);
    speed->setObjectName(QStringLiteral("menuSpeed"));
    auto *speeds = new QActionGroup(speed);
    const Text words[] = {Text::SpeedSlow, Text::SpeedNormal, Text::SpeedDouble};
    for (int position = 1; position <= 3; ++position) {
        const QByteArray name = "menuSpeed" + QByteArray::number(position);
        QAction *item =
            add(speed, name.constData(), m_texts[words[position - 1]], [this, position] { chooseSpeed(position); });
        item->setCheckable(true);
        item->setChecked(w->TrackBar2->value() == position);
        speeds->addAction(item);
    }
    menu->addSeparator();

    QAction *full = add(menu, "menuFullScreen", m_texts[Text::MenuFullScreen], [this] { toggleFullScreen(); });
    full->setCheckable(true);
    full->setChecked(m_fullScreen);
    full->setShortcut(QKeySequence(Qt::Key_F));
    QAction *aspect = add(menu, "menuKeepAspect", m_texts[Text::MenuKeepAspect], [this] { toggleKeepAspect(); });
    aspect->setCheckable(true);
    aspect->setChecked(w->imgVideo->keepAspect());
    aspect->setShortcut(QKeySequence(Qt::Key_A));
    menu->addSeparator();

    QMenu *language = menu->addMenu(m_texts[Text::MenuLanguage]);
    language->setObjectName(QStringLiteral("menuLanguage"));
    auto *languages = new QActionGroup(language);
    const auto addLanguage = [&](const char *name, Text text, const std::string &stem, void (TFrmPlayer::*click)()) {
        QAction *item = add(language, name, m_texts[text], [w, click] { Guarded([w, click] { (w->*click)(); }); });
        item->setCheckable(true);
        item->setChecked(w->LanguageFile == stem || w->LanguageFile == stem + ".ini");
        languages->addAction(item);
    };
    addLanguage("menuEnglish", Text::MenuEnglish, "english", &TFrmPlayer::EnglishClick);
    addLanguage("menuChinese", Text::MenuChinese, "chinese", &TFrmPlayer::ChineseClick);
    add(menu, "menuAbout", m_texts[Text::MenuAbout], [w] { Guarded([w] { w->AboutClick(); }); });
    QAction *keys = add(menu, "menuKeys", m_texts[Text::MenuKeys], [this] { showKeyHelp(); });
    keys->setShortcut(QKeySequence(Qt::Key_F1));
    return menu;
}

void PlayerExtras::showContextMenu(const QPoint &globalPos)
{
    contextMenu()->popup(globalPos);
}

// ---------------------------------------------------------------------------
// Help

void PlayerExtras::showKeyHelp()
{
    if (m_help) {
        m_help->raise();
        m_help->activateWindow();
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Information, m_window->windowTitle(), KeyHelpText(m_texts),
                                QMessageBox::Close, m_window);
    box->setObjectName(QStringLiteral("keyHelp"));
    box->setTextFormat(Qt::RichText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    m_help = box;
    box->show();
}

// ---------------------------------------------------------------------------
// Events

bool ControlKeepsKey(const QObject *control, int key)
{
    if (qobject_cast<const QAbstractButton *>(control))
        return key == Qt::Key_Space;
    if (qobject_cast<const QAbstractSlider *>(control))
        return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down ||
               key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    return false;
}

bool PlayerExtras::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride) {
        // Accepting the override hands the key to the focused control instead
        // of the window's shortcut.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::NoModifier && ControlKeepsKey(watched, key->key())) {
            event->accept();
            return true;
        }
        return false;
    }
    if (watched == m_window) {
        // The desktop may end full screen by its own means (a window manager's
        // key); the bars and the limits come back all the same. On the way in,
        // a window manager may pass through other states (openbox drops
        // maximized first), so only a window that has covered its screen can
        // be leaving.
        if (m_fullScreen && (type == QEvent::Resize || type == QEvent::WindowStateChange) &&
            (m_window->windowState() & Qt::WindowFullScreen) &&
            m_window->size() == m_window->screen()->geometry().size())
            m_fullScreenReached = true;
        if (type == QEvent::WindowStateChange && m_fullScreen && m_fullScreenReached &&
            !(m_window->windowState() & Qt::WindowFullScreen)) {
            leaveFullScreen();
            return false;
        }
        if (type == QEvent::DragEnter || type == QEvent::DragMove) {
            auto *drag = static_cast<QDropEvent *>(event);
            const Qt::DropAction action = DropActionFor(drag->possibleActions());
            if (action != Qt::IgnoreAction && !DroppedFile(drag->mimeData()).isEmpty()) {
                drag->setDropAction(action);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        if (type == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            const QString path = DroppedFile(drop->mimeData());
            const Qt::DropAction action = DropActionFor(drop->possibleActions());
            if (path.isEmpty() || action == Qt::IgnoreAction) {
                drop->ignore();
                return true;
            }
            // Never the proposed Move: the source would take it as leave to
            // delete the file.
            drop->setDropAction(action);
            drop->accept();
            // Opened once the drop has been answered, so that an error box
            // does not hold up the program the file was dragged from.
            QTimer::singleShot(0, this, [this, path] { openDroppedFile(path); });
            return true;
        }
        return false;
    }
    if (watched == m_video) {
        if (type == QEvent::MouseButtonPress)
            m_video->setFocus(Qt::MouseFocusReason);
        if (type == QEvent::ContextMenu) {
            showContextMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        }
        if (type == QEvent::MouseMove) {
            showReadout();
            if (m_fullScreen) {
                m_window->Panel2->show();
                m_window->Panel2->raise();
                m_barHold->start();
                m_video->unsetCursor();
                m_cursorIdle->start();
            }
        }
        if (type == QEvent::MouseButtonDblClick) {
            toggleFullScreen();
            return true;
        }
        // The key list is help for a still picture; over a playing one it
        // would cover the video whenever the pointer comes to rest.
        if (type == QEvent::ToolTip && m_playback->playing())
            return true;
        if (type == QEvent::Resize) {
            placeOverlay();
            if (m_message->isVisible())
                placeMessage();
            if (m_stats->isVisible())
                refreshStats();
        }
        return false;
    }
    if (watched == m_bar) {
        if (type == QEvent::Leave || type == QEvent::Hide)
            hidePreview();
        // Once the readout is up, it follows the pointer along the bar.
        if (type == QEvent::MouseMove && QToolTip::isVisible() && m_playback->loaded()) {
            auto *move = static_cast<QMouseEvent *>(event);
            if (move->buttons() == Qt::NoButton)
                showBarTooltip(SliderValueAt(m_bar, move->position().toPoint()),
                               move->globalPosition().toPoint());
            return false;
        }
        if (type == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(event);
            if (m_playback->loaded()) {
                showBarTooltip(SliderValueAt(m_bar, help->pos()), help->globalPos());
                return true;
            }
        }
        return false;
    }
    return false;
}

} // namespace zd::ui
