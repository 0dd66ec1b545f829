#include "ui/window/VideoImage.h"

#include "ui/playback/DecodePipeline.h"

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPaintEvent>
#include <QWheelEvent>

VideoImage::VideoImage(QWidget *parent) : QWidget(parent) {}

void VideoImage::setContent(Content content)
{
    m_content = content;
    // A frame or the black fill covers every pixel, so nothing behind the
    // control needs painting first; without a picture the backdrop shows.
    setAttribute(Qt::WA_OpaquePaintEvent, content != Content::None);
    if (content != Content::Frame)
        resetZoom();
    update();
}

void VideoImage::showPicture(const QImage &display, const QImage &source, QSize frameSize)
{
    const bool frameBefore = m_content == Content::Frame;
    const QRect pictureBefore = pictureRect();
    m_display = display;
    // Without the decoded picture, the display picture as it came is the most
    // detail there is: kept, so that a paint at another size (which replaces
    // m_display) never leaves only a smaller copy to enlarge later.
    m_source = source.isNull() ? display : source;
    // The frame's own proportions: a display picture may have been made
    // stretched to the control, before keep aspect was on.
    const QSize aspect = frameSize.isEmpty() ? m_source.size() : frameSize;
    if (!aspect.isEmpty() && aspect != m_aspect) {
        const QSize before = displaySize();
        m_aspect = aspect;
        // Frames of other proportions need pictures of another size.
        if (displaySize() != before)
            emit displaySizeChanged(displaySize());
    }
    if (!frameSize.isEmpty() || !aspect.isEmpty())
        m_frameSize = frameSize.isEmpty() ? aspect : frameSize;
    updateZoomGeometry();
    const Content content = m_source.isNull() ? Content::None : Content::Frame;
    if (content == Content::Frame && frameBefore && pictureRect() == pictureBefore && !m_zoom.zoomed()) {
        // One frame after another: only the picture changes, so only the
        // picture is painted again; the bars beside it stay as they are.
        update(pictureBefore);
        return;
    }
    setContent(content);
}

void VideoImage::setKeepAspect(bool keep)
{
    if (keep == m_keepAspect)
        return;
    m_keepAspect = keep;
    updateZoomGeometry();
    emit displaySizeChanged(displaySize());
    update();
}

QRect VideoImage::pictureRect() const
{
    if (!m_keepAspect || m_aspect.isEmpty())
        return rect();
    const QSize fitted = m_aspect.scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void VideoImage::fillBlack()
{
    m_display = QImage();
    m_source = QImage();
    setContent(Content::Black);
}

void VideoImage::clear()
{
    m_display = QImage();
    m_source = QImage();
    setContent(Content::None);
}

QSize VideoImage::displaySize() const
{
    const qreal ratio = devicePixelRatioF();
    const QSize area = pictureRect().size();
    return QSize(qRound(area.width() * ratio), qRound(area.height() * ratio));
}

void VideoImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateZoomGeometry();
    emit displaySizeChanged(displaySize());
}

// ---------------------------------------------------------------------------
// Zoom and pan

void VideoImage::updateZoomGeometry()
{
    const double before = m_zoom.factor();
    m_zoom.setGeometry(QSizeF(size()), QRectF(pictureRect()), QSizeF(m_frameSize), devicePixelRatioF());
    // A smaller area may allow less zoom than the level had.
    if (m_zoom.factor() != before)
        emit zoomChanged(m_zoom.factor());
}

void VideoImage::zoom(double steps, std::optional<QPointF> anchor)
{
    if (m_content != Content::Frame)
        return;
    const double before = m_zoom.factor();
    m_zoom.zoomAt(anchor.value_or(m_pointer.value_or(QRectF(rect()).center())), steps);
    update();
    if (m_zoom.factor() != before)
        emit zoomChanged(m_zoom.factor());
}

void VideoImage::resetZoom()
{
    m_dragFrom.reset();
    if (!m_zoom.zoomed())
        return;
    m_zoom.reset();
    update();
    emit zoomChanged(1);
}

void VideoImage::pan(QPointF delta)
{
    m_zoom.panBy(delta);
    update();
}

void VideoImage::mousePressEvent(QMouseEvent *event)
{
    m_pointer = event->position();
    if (event->button() == Qt::LeftButton && m_zoom.zoomed()) {
        m_dragFrom = event->position();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void VideoImage::mouseMoveEvent(QMouseEvent *event)
{
    m_pointer = event->position();
    if (m_dragFrom && (event->buttons() & Qt::LeftButton)) {
        pan(event->position() - *m_dragFrom);
        m_dragFrom = event->position();
        event->accept();
        return;
    }
    m_dragFrom.reset();
    QWidget::mouseMoveEvent(event);
}

void VideoImage::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_dragFrom) {
        m_dragFrom.reset();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void VideoImage::wheelEvent(QWheelEvent *event)
{
    m_pointer = event->position();
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        QWidget::wheelEvent(event);
        return;
    }
    // A notch is 120 eighths of a degree; fine-grained wheels and touchpads
    // send parts of one, which add up (a turn back starts afresh).
    if ((delta > 0) != (m_wheelRest > 0))
        m_wheelRest = 0;
    m_wheelRest += delta;
    const int notches = m_wheelRest / 120;
    m_wheelRest -= notches * 120;
    event->accept();
    if (notches != 0)
        emit wheelTurned(notches, event->modifiers());
}

void VideoImage::leaveEvent(QEvent *event)
{
    m_pointer.reset();
    QWidget::leaveEvent(event);
}

void VideoImage::paintZoomed(QPainter &painter)
{
    const QRectF picture = m_zoom.pictureRect();
    if (!picture.contains(QRectF(rect())))
        painter.fillRect(rect(), Qt::black);
    // The picture with the most detail (the full frame once the owner sends
    // frames in full). Only the part inside the area is filtered: the painter
    // clips the enlarged rectangle to the device before it samples anything.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(picture, m_source);
}

namespace {

// The form of the pixels the painter writes to, when it paints into an image
// (the window's backing store); Format_Invalid otherwise.
QImage::Format TargetFormat(QPainter &painter)
{
    const QPaintDevice *device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (device == nullptr || device->devType() != QInternal::Image)
        return QImage::Format_Invalid;
    return static_cast<const QImage *>(device)->format();
}

} // namespace

void VideoImage::paintEvent(QPaintEvent *)
{
    if (m_content == Content::None)
        return;
    QPainter painter(this);
    if (m_content == Content::Black) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    if (m_zoom.zoomed()) {
        paintZoomed(painter);
        return;
    }
    const QSize device = displaySize();
    if (device.isEmpty())
        return;
    const bool opaque32 =
        m_display.format() == QImage::Format_ARGB32_Premultiplied || m_display.format() == QImage::Format_RGB32;
    if (m_display.size() != device || !opaque32) {
        // Made for another size (the control was resized since, and frames of
        // the new size are on their way): resampled once from the decoded
        // picture, then kept for the following paints.
        m_display = zd::playback::Resample(m_source, device);
        if (m_display.isNull())
            return; // no memory for the picture: the area stays as it was
    }
    const QRect picture = pictureRect();
    if (picture != rect()) {
        // Letterbox: the bars are black, whatever lies behind the control.
        const QRegion bars = QRegion(rect()) - QRegion(picture);
        for (const QRect &bar : bars)
            painter.fillRect(bar, Qt::black);
    }
    // The picture's pixels are opaque 0xffRRGGBB words, which read the same in
    // either 32-bit form a backing store has: they are painted as the store's
    // own form, a row copy with nothing converted. A view of the same pixels,
    // not a copy (a view made from writable bits takes the device pixel ratio
    // without copying them; the pixels are only read).
    const QImage::Format target = TargetFormat(painter);
    const QImage::Format form =
        target == QImage::Format_RGB32 || target == QImage::Format_ARGB32_Premultiplied ? target : m_display.format();
    QImage view(const_cast<uchar *>(m_display.constBits()), m_display.width(), m_display.height(),
                m_display.bytesPerLine(), form);
    view.setDevicePixelRatio(devicePixelRatioF());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(picture.topLeft(), view);
}
