#include "ui/extras/PlayerExtras.h"

#include "ui/ErrorBox.h"
#include "ui/Unit1.h"
#include "ui/VideoImage.h"
#include "ui/extras/PositionReadout.h"
#include "ui/playback/Playback.h"

#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace zd::ui {

namespace {

struct KeyLine {
    const char *keys;
    const char *what;
};

constexpr KeyLine kKeyLines[] = {
    {"Space", "Play / pause"},
    {". / ,", "Next / previous frame while paused"},
    {"Right / Left", "5 seconds forward / back"},
    {"Home / End", "First frame / end of the clip"},
    {"] / [", "Faster / slower"},
    {"F, double-click", "Full screen on / off"},
    {"Esc", "Leave full screen"},
    {"I", "Playback statistics on / off"},
    {"F1", "This list of keys"},
    {"Drop a file", "Open it"},
};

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

QString KeyHelpText()
{
    QString html = QStringLiteral("<table cellspacing=\"2\">");
    for (const KeyLine &line : kKeyLines)
        html += QStringLiteral("<tr><td><b>%1</b>&nbsp;&nbsp;</td><td>%2</td></tr>")
                    .arg(QString::fromLatin1(line.keys).toHtmlEscaped(), QString::fromLatin1(line.what));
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
    : QObject(window), m_window(window), m_playback(&window->playback()), m_client(window->centralWidget()),
      m_video(window->imgVideo), m_bar(window->TrackBar1)
{
    setObjectName(QStringLiteral("playerExtras"));

    // The window takes Space before a focused button sees it, so the key
    // toggles once and never clicks the button as well; held down, it does
    // not repeat.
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
    // Esc belongs to full screen only; outside it the key stays free.
    m_leaveKey = addKey(Qt::Key_Escape, false, [this] { leaveFullScreen(); });
    m_leaveKey->setEnabled(false);

    // The readout over the video: hidden unless a step, a seek or a pause has
    // just happened, so nothing covers the picture while it plays.
    m_overlay = new QLabel(window->imgVideo);
    m_overlay->setObjectName(QStringLiteral("positionReadout"));
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_overlay->setStyleSheet(QStringLiteral(
        "QLabel { color: white; background-color: rgba(0, 0, 0, 170); border-radius: 4px; padding: 4px 8px; }"));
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

    // The statistics, in the corner opposite the readout, refreshed twice a
    // second while shown.
    m_stats = new QLabel(window->imgVideo);
    m_stats->setObjectName(QStringLiteral("playbackStats"));
    m_stats->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_stats->setStyleSheet(QStringLiteral(
        "QLabel { color: white; background-color: rgba(0, 0, 0, 170); border-radius: 4px; padding: 4px 8px; }"));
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

    window->imgVideo->setToolTip(KeyHelpText());
    window->imgVideo->installEventFilter(this);

    window->setAcceptDrops(true);
    window->installEventFilter(this);

    // The window lays out its client area in its own filter; installing it
    // again after ours makes it run first, so that full screen can then give
    // the whole area to the video.
    m_client->installEventFilter(this);
    m_client->installEventFilter(window);
}

QShortcut *PlayerExtras::addKey(int key, bool autoRepeat, std::function<void()> command)
{
    auto *shortcut = new QShortcut(QKeySequence(key), m_window);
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
    QSlider *bar = m_window->TrackBar1;
    Guarded([bar] { bar->setValue(bar->maximum()); });
    showReadout();
}

void PlayerExtras::stepSpeed(int delta)
{
    QSlider *bar = m_window->TrackBar2;
    Guarded([bar, delta] { bar->setValue(bar->value() + delta); });
}

// ---------------------------------------------------------------------------
// Position readout

void PlayerExtras::showReadout()
{
    if (!m_playback->loaded())
        return;
    const unsigned frame = unsigned(std::max(m_window->TrackBar1->value(), 0));
    m_overlay->setText(QString::fromStdString(PositionReadout(frame, m_playback->fps())));
    placeOverlay();
    m_overlay->adjustSize();
    m_fadeOut->stop();
    m_fade->setOpacity(1.0);
    m_overlay->show();
    m_overlay->raise();
    m_hold->start();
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
    QToolTip::showText(globalPos, QString::fromStdString(PositionReadout(unsigned(value), m_playback->fps())),
                       m_window->TrackBar1);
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

    m_fullScreen = true;
    // The size limits are those of a framed window; the screen is larger.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    w->MainMenu1->hide();
    w->Panel2->hide();
    w->setWindowState((m_savedState & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
    m_leaveKey->setEnabled(true);
    m_savedVideoTracking = m_video->hasMouseTracking();
    m_video->setMouseTracking(true);
    m_cursorIdle->start();
    relayoutClient();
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
    m_video->setMouseTracking(m_savedVideoTracking);
    w->MainMenu1->setVisible(m_savedMenuVisible);
    w->Panel2->setVisible(m_savedBarVisible);
    w->setWindowState(m_savedState & ~Qt::WindowFullScreen);
    w->setMinimumSize(m_savedMinimum);
    w->setMaximumSize(m_savedMaximum);
    if (!(m_savedState & Qt::WindowMaximized))
        w->setGeometry(m_savedGeometry);
    relayoutClient();
}

void PlayerExtras::relayoutClient()
{
    // The window lays out its client area whenever the area is resized; the
    // same event asks for it when the size stayed but the mode changed.
    QResizeEvent resize(m_client->size(), m_client->size());
    QCoreApplication::sendEvent(m_client, &resize);
}

void PlayerExtras::layoutFullScreen()
{
    const QRect all = m_client->rect();
    m_window->Shape1->setGeometry(all);
    m_window->Panel1->setGeometry(all);
    m_window->imgVideo->setGeometry(m_window->Panel1->rect());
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
// Help

void PlayerExtras::showKeyHelp()
{
    if (m_help) {
        m_help->raise();
        m_help->activateWindow();
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Information, m_window->windowTitle(), KeyHelpText(),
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

bool PlayerExtras::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_window) {
        // The desktop may end full screen by its own means (a window manager's
        // key); the bars and the limits come back all the same.
        if (type == QEvent::WindowStateChange && m_fullScreen &&
            !(m_window->windowState() & Qt::WindowFullScreen)) {
            leaveFullScreen();
            return false;
        }
        if (type == QEvent::DragEnter || type == QEvent::DragMove) {
            auto *drag = static_cast<QDropEvent *>(event);
            if (!DroppedFile(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
            } else {
                drag->ignore();
            }
            return true;
        }
        if (type == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            const QString path = DroppedFile(drop->mimeData());
            if (path.isEmpty()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            // Opened once the drop has been answered, so that an error box
            // does not hold up the program the file was dragged from.
            QTimer::singleShot(0, this, [this, path] { openDroppedFile(path); });
            return true;
        }
        return false;
    }
    if (watched == m_client) {
        if (type == QEvent::Resize && m_fullScreen)
            layoutFullScreen();
        return false;
    }
    if (watched == m_video) {
        if (type == QEvent::MouseButtonDblClick) {
            toggleFullScreen();
            return true;
        }
        if (type == QEvent::Resize) {
            placeOverlay();
            if (m_stats->isVisible())
                refreshStats();
        }
        if (type == QEvent::MouseMove && m_fullScreen) {
            m_video->unsetCursor();
            m_cursorIdle->start();
        }
        return false;
    }
    if (watched == m_bar) {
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
