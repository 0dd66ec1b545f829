#include "ui/VideoImage.h"

#include <QImage>
#include <QPainter>

VideoImage::VideoImage(QWidget *parent) : QWidget(parent) {}

void VideoImage::showBitmap(const vread::Bitmap *bitmap)
{
    m_bitmap = bitmap;
    m_content = bitmap && !bitmap->isEmpty() ? Content::Frame : Content::None;
    update();
}

void VideoImage::fillBlack()
{
    m_bitmap = nullptr;
    m_content = Content::Black;
    update();
}

void VideoImage::clear()
{
    m_bitmap = nullptr;
    m_content = Content::None;
    update();
}

void VideoImage::paintEvent(QPaintEvent *)
{
    if (m_content == Content::None)
        return;
    QPainter painter(this);
    if (m_content == Content::Black) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const vread::Bitmap &b = *m_bitmap;
    if (b.isEmpty() || b.pixels.size() < std::size_t(b.stride) * std::size_t(b.height))
        return;
    // The image is rebuilt at every paint from the bitmap's current buffer, so
    // it can never point at pixels the decoder has since replaced.
    const QImage::Format format =
        b.format == vread::PixelFormat::Rgb24 ? QImage::Format_RGB888 : QImage::Format_Grayscale8;
    const QImage image(b.pixels.data(), b.width, b.height, b.stride, format);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_smooth);
    painter.drawImage(rect(), image);
}
