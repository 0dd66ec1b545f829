#include "ui/VideoImage.h"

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
    return QSize(qRound(width() * ratio), qRound(height() * ratio));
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
    painter.drawImage(QPoint(0, 0), m_display);
}
