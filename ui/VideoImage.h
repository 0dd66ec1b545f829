#pragma once
// The picture control of the video area. It shows a decoded frame stretched
// over its whole rectangle without keeping the aspect ratio. The frame is read
// where the decoder left it, scaled once into an image of the control's size,
// and a paint then only copies that image. Where it holds no picture it paints
// nothing, so the black backdrop behind it shows through.

#include "container/Bitmap.h"

#include <QImage>
#include <QWidget>

#include <cstdint>

class VideoImage : public QWidget {
    Q_OBJECT

public:
    explicit VideoImage(QWidget *parent = nullptr);

    // Shows `bitmap` from now on; the bitmap must outlive the picture (or be
    // replaced by clear() / fillBlack() first). An empty bitmap shows nothing.
    void showBitmap(const vread::Bitmap *bitmap);

    // The picture painted black over its whole size.
    void fillBlack();

    // No picture at all.
    void clear();

    enum class Content { None, Frame, Black };
    Content content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setContent(Content content);
    void scaleFrame(const QSize &size, qreal ratio);

    const vread::Bitmap *m_bitmap = nullptr;
    Content m_content = Content::None;
    // The frame scaled to the control's size in the backing store's format,
    // made once per frame and size; a paint then only copies it.
    QImage m_scaled;
    bool m_scaledValid = false;
};
