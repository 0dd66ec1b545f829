#include "ui/window/VideoImage.h"

#include "ui/playback/DecodePipeline.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPaintEvent>

VideoImage::VideoImage(QWidget *parent) : QWidget(parent) {}

void VideoImage::setContent(Content content)
{
    m_content = content;
    // A frame or the black fill covers every pixel, so nothing behind the
    // control needs painting first; without a picture the backdrop shows.
    setAttribute(Qt::WA_OpaquePaintEvent, content != Content::None);
    update();
}

void VideoImage::showPicture(const QImage &display, const QImage &source)
{
    const bool frameBefore = m_content == Content::Frame;
    const QRect pictureBefore = pictureRect();
    m_display = display;
    m_source = source;
    const QSize aspect = source.isNull() ? display.size() : source.size();
    if (!aspect.isEmpty() && aspect != m_aspect) {
        const QSize before = displaySize();
        m_aspect = aspect;
        // Frames of other proportions need pictures of another size.
        if (displaySize() != before)
            emit displaySizeChanged(displaySize());
    }
    const Content content = display.isNull() && source.isNull() ? Content::None : Content::Frame;
    if (content == Content::Frame && frameBefore && pictureRect() == pictureBefore) {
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
    emit displaySizeChanged(displaySize());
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
    const QSize device = displaySize();
    if (device.isEmpty())
        return;
    const bool opaque32 =
        m_display.format() == QImage::Format_ARGB32_Premultiplied || m_display.format() == QImage::Format_RGB32;
    if (m_display.size() != device || !opaque32) {
        // Made for another size (the control was resized since, and frames of
        // the new size are on their way): resampled once from the decoded
        // picture, then kept for the following paints.
        m_display = zd::playback::Resample(m_source.isNull() ? m_display : m_source, device);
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
