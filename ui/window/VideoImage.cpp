#include "ui/window/VideoImage.h"

#include "ui/playback/DecodePipeline.h"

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
    m_display = display;
    m_source = source;
    setContent(display.isNull() && source.isNull() ? Content::None : Content::Frame);
    const QSize aspect = source.isNull() ? display.size() : source.size();
    if (!aspect.isEmpty() && aspect != m_aspect) {
        const QSize before = displaySize();
        m_aspect = aspect;
        // Frames of other proportions need pictures of another size.
        if (displaySize() != before)
            emit displaySizeChanged(displaySize());
    }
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

void VideoImage::paintEvent(QPaintEvent *event)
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
    if (m_display.size() != device) {
        // Made for another size (the control was resized since): resampled
        // once from the decoded picture, then kept for the following paints.
        m_display = zd::playback::Resample(m_source.isNull() ? m_display : m_source, device);
        if (m_display.isNull())
            return; // no memory for the picture: the area stays as it was
    }
    m_display.setDevicePixelRatio(devicePixelRatioF());
    painter.setClipRegion(event->region());
    const QRect picture = pictureRect();
    if (picture != rect()) {
        // Letterbox: the bars are black, whatever lies behind the control.
        const QRegion bars = QRegion(rect()) - QRegion(picture);
        for (const QRect &bar : bars)
            painter.fillRect(bar, Qt::black);
    }
    painter.drawImage(picture.topLeft(), m_display);
}
