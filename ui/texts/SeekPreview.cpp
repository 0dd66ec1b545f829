/*
 * Turns a pointer position over a slider into a time tooltip and a small decoded picture of the
 * frame there. Hovering comes in through the event filter and dragging through the slider's
 * signal; both end in showTooltip, which passes a frame number on to request. From there
 * startDecode hands the work to a background worker, and its callback shows the picture and starts
 * again if the pointer has moved on. The wanted, busy and shown frame numbers, with -1 for none,
 * carry the state between these steps.
 */
#include "ui/texts/SeekPreview.h"

#include "ui/playback/Background.h"
#include "ui/playback/Playback.h"
#include "ui/texts/PositionReadout.h"
#include "ui/texts/ScreenTexts.h"

#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

#include <algorithm>

namespace zd::ui {

namespace {

// Rebuilds the style option from the bar's public getters, so that the style can be asked from
// outside the widget where groove and handle lie.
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
    // Has to come before direction is overwritten below: a horizontal bar in a right-to-left
    // layout counts as upside down unless its appearance is inverted too. With the mirroring held
    // in this flag, the rectangles are then computed left to right.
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

int SliderValueAt(const QSlider *bar, const QPoint &pos)
{
    const QStyleOptionSlider opt = SliderOption(bar);
    const QStyle *style = bar->style();
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, bar);
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, bar);
    // The handle's centre travels over the groove less one handle length, so half a handle is
    // taken off the pointer's position. With a groove of 200, a handle of 20 and a range of 0 to
    // 1000, a pointer 100 into the groove gives offset 90 of span 180, hence value 500.
    int offset, span;
    if (bar->orientation() == Qt::Horizontal) {
        span = groove.width() - handle.width();
        offset = pos.x() - groove.x() - handle.width() / 2;
    } else {
        span = groove.height() - handle.height();
        offset = pos.y() - groove.y() - handle.height() / 2;
    }
    // Offsets before the start or beyond the span yield the ends of the range, and so does a span
    // of 0, where the handle fills the groove.
    return QStyle::sliderValueFromPosition(bar->minimum(), bar->maximum(), offset, std::max(span, 0),
                                           opt.upsideDown);
}

SeekPreview::SeekPreview(QSlider *bar, zd::playback::Playback *playback, const ScreenTexts *texts)
    : QObject(bar), m_bar(bar), m_playback(playback), m_texts(texts)
{
    setObjectName(QStringLiteral("seekPreviewer"));
    // The label is a top-level tooltip window, so it can extend beyond the main window; its
    // parent, the bar's window at this moment, owns it.
    m_preview = new QLabel(bar->window(), Qt::ToolTip | Qt::FramelessWindowHint);
    m_preview->setObjectName(QStringLiteral("seekPreview"));
    m_preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_preview->setStyleSheet(QStringLiteral("QLabel { background: black; border: 1px solid white; }"));
    m_preview->hide();

    // The position under the pointer while the thumb is dragged.
    connect(bar, &QSlider::sliderMoved, this, [this](int value) {
        const QStyleOptionSlider opt = SliderOption(m_bar);
        const QRect handle =
            m_bar->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, m_bar);
        // Anchored to the thumb's centre at the bar's top edge, as the signal brings a value but
        // no pointer position.
        showTooltip(value, m_bar->mapToGlobal(QPoint(handle.center().x(), 0)));
    });
    connect(bar, &QSlider::sliderReleased, this, [this] { hide(); });
    // Previews name frames of the file they were decoded from: another file
    // makes every one of them stale, also one still being decoded.
    connect(playback, &zd::playback::Playback::opened, this, [this] {
        ++m_file;
        // Without this reset, asking for the same frame number in the new file would bring back
        // the old file's picture.
        m_shown = -1;
    });
    // Without tracking, a widget receives moves only while a button is held, and the event filter
    // acts on moves with no button held.
    bar->setMouseTracking(true);
    bar->installEventFilter(this);
}

void SeekPreview::showTooltip(int value, const QPoint &globalPos)
{
    if (!m_playback->loaded())
        return;
    if (m_spansRecording) {
        // The time in the recording, and the file the bar would land in.
        const zd::playback::Recording &r = m_playback->recording();
        const zd::playback::Recording::Place place = r.locate(std::max(value, 0));
        if (place.index < 0)
            return;
        QToolTip::showText(globalPos,
                           QString::fromStdString(RecordingReadout(r, place.index, place.frame,
                                                                   (*m_texts)[Text::ReadoutRecording].toStdString())),
                           m_bar);
        // The last value may equal the frame count, so it is held to the last frame: 1000 of 1000
        // asks for frame 999.
        if (r.totalFrames() > 0)
            request(int(std::min<std::int64_t>(value, r.totalFrames() - 1)), globalPos);
        return;
    }
    const QString text = QString::fromStdString(
        PositionReadout(unsigned(std::max(value, 0)), m_playback->frameCount(), m_playback->fps(),
                        (*m_texts)[Text::ReadoutFrame].toStdString()));
    QToolTip::showText(globalPos, text, m_bar);
    if (m_playback->frameCount() > 0)
        request(std::min(value, int(m_playback->frameCount()) - 1), globalPos);
}

// Records the latest wish even while a decode runs; the decode's callback picks it up. If the
// pointer passes 100, 120 and 150 while 100 is being decoded, 120 is skipped and 150 comes next.
void SeekPreview::request(int frame, const QPoint &globalPos)
{
    m_wanted = frame;
    m_at = globalPos;
    // The picture is already in the label, perhaps hidden since, so moving and showing it is
    // enough.
    if (frame == m_shown) {
        place();
        m_preview->show();
        return;
    }
    if (m_busy < 0)
        startDecode();
}

void SeekPreview::startDecode()
{
    // Kept apart from m_wanted, which may change before the worker is done.
    const int frame = m_wanted;
    m_busy = frame;
    // Over a recording, the bar's frame lies in one of its files.
    std::string path = m_playback->fileName();
    int inFile = frame;
    if (m_spansRecording) {
        const zd::playback::Recording &r = m_playback->recording();
        const zd::playback::Recording::Place place = r.locate(frame);
        if (place.index >= 0) {
            path = r.files()[std::size_t(place.index)];
            // The place found is held within the file's frames, and at 0 when the file counts
            // none.
            inFile = int(std::min<std::int64_t>(place.frame, std::max<std::int64_t>(0, r.framesOf(place.index) - 1)));
        }
    }
    const QSize full = m_playback->stats().pictureSize;
    // Keeps the picture's proportions at a fixed width: 1920x1080 gives 160 * 1080 / 1920 = 90.
    // Very flat or tall pictures are held between 16 and 320, and an unknown size is taken as
    // 16:9.
    const int height = full.isValid() && full.width() > 0
                           ? std::clamp(kWidth * full.height() / full.width(), 16, 2 * kWidth)
                           : kWidth * 9 / 16;
    const QSize target(kWidth, height);
    const unsigned file = m_file;
    // Read beside the player (a shared open takes no lock) and decoded at
    // reduced scale on a worker: the window's thread only shows the result.
    zd::playback::RunInBackground<zd::playback::Picture>(
        this, [path, inFile, target] { return zd::playback::DecodeFrameOf(path, inFile, target); },
        [this, frame, file](const zd::playback::Picture &picture) {
            // Cleared first, since startDecode below sets it anew.
            m_busy = -1;
            // The file was changed during the decode, so the result is dropped, and a wish still
            // standing is decoded from the file now open.
            if (file != m_file) {
                if (m_wanted >= 0)
                    startDecode();
                return;
            }
            // A negative wish means the pointer has left, so a late picture must not pop up. One
            // the pointer has merely moved past is still shown, which keeps a long drag from going
            // without pictures.
            if (!picture.error && !picture.display.isNull() && m_wanted >= 0) {
                m_preview->setPixmap(QPixmap::fromImage(picture.display));
                m_preview->adjustSize();
                m_shown = frame;
                place();
                m_preview->show();
                emit shown(frame);
            }
            // Comparing with frame as well stops a loop: a frame that failed to decode never
            // becomes m_shown, and would otherwise be asked for again without end.
            if (m_wanted >= 0 && m_wanted != m_shown && m_wanted != frame)
                startDecode();
        });
}

void SeekPreview::place()
{
    // Above the bar, centred on the pointer, clear of the time tooltip below.
    const QPoint barTop = m_bar->mapToGlobal(QPoint(0, 0));
    // Uses the label's current width and height, so a new pixmap needs adjustSize before this. A
    // label 160 wide with the pointer at x 500 starts at 420.
    m_preview->move(m_at.x() - m_preview->width() / 2, barTop.y() - m_preview->height() - 4);
}

// Withdraws the wish without stopping a running decode, whose callback sees the -1 and shows
// nothing. m_shown is kept, so coming back to the same frame needs no new decode.
void SeekPreview::hide()
{
    m_wanted = -1;
    m_preview->hide();
}

bool SeekPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_bar)
        return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::Leave || type == QEvent::Hide)
        hide();
    // Once the readout is up, it follows the pointer along the bar.
    if (type == QEvent::MouseMove && QToolTip::isVisible() && m_playback->loaded()) {
        auto *move = static_cast<QMouseEvent *>(event);
        // With a button held, the sliderMoved connection updates the readout instead.
        if (move->buttons() == Qt::NoButton)
            showTooltip(SliderValueAt(m_bar, move->position().toPoint()), move->globalPosition().toPoint());
        return false;
    }
    if (type == QEvent::ToolTip && m_playback->loaded()) {
        auto *help = static_cast<QHelpEvent *>(event);
        showTooltip(SliderValueAt(m_bar, help->pos()), help->globalPos());
        // Consumes the event, so the bar does not go on to handle its own tooltip; the other
        // events pass through to it.
        return true;
    }
    return false;
}

} // namespace zd::ui
