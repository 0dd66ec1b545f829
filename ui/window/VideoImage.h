#pragma once
// The picture control of the video area. It shows a frame stretched over its
// whole rectangle without keeping the aspect ratio, or, with keep aspect on,
// as large as fits with the frame's own proportions, centred between black
// bars. Frames arrive already
// resampled to the control's size in device pixels, in the 32-bit form of the
// window's backing store, so a paint copies their rows and nothing else; a new
// frame repaints only the picture, not the bars. After a resize the frame is
// resampled once more from the decoded picture that came with it, until frames
// of the new size arrive. Where it holds no picture it paints nothing, so the
// black backdrop behind it shows through.
//
// Zoomed (ZoomView), it draws the part of the picture that lies in the area,
// enlarged with smooth filtering from the decoded picture (the owner
// sends frames at their full size while the view is zoomed), over black; a
// drag with the left button pans. The zoom goes back to 1x when the control
// shows no frame.

#include "ui/window/ZoomView.h"

#include <QImage>
#include <QWidget>

#include <optional>

class VideoImage : public QWidget {
    Q_OBJECT

public:
    explicit VideoImage(QWidget *parent = nullptr);

    // Shows a frame: `display` made for the control's size, `source` the frame
    // as decoded, for other sizes. Either may be null (not both). frameSize:
    // the frame's own size, before any scaling (empty: the source's size).
    void showPicture(const QImage &display, const QImage &source, QSize frameSize = QSize());

    // The picture painted black over its whole size.
    void fillBlack();

    // No picture at all.
    void clear();

    enum class Content { None, Frame, Black };
    Content content() const { return m_content; }

    // The size pictures should be made for: the control's size in device
    // pixels, or with keep aspect the part of it that the frame fills.
    QSize displaySize() const;

    void setKeepAspect(bool keep);
    bool keepAspect() const { return m_keepAspect; }
    // Where the picture is drawn at 1x, in the control's own coordinates.
    QRect pictureRect() const;

    // Zooms by `steps` of 1.25x (negative: out) about `anchor`; without one,
    // about the pointer while it is over the control, else about the centre.
    // Without a frame the view stays at 1x.
    void zoom(double steps, std::optional<QPointF> anchor = std::nullopt);
    void resetZoom();
    void pan(QPointF delta);
    // The zoom as it stands: its factor, where the picture lies, and which
    // frame point a point of the control shows.
    const ZoomView &zoomView() const { return m_zoom; }

signals:
    void displaySizeChanged(QSize size);
    // The zoom factor changed (1: back to the fitted picture).
    void zoomChanged(double factor);
    // The wheel turned by whole notches (positive: away from the user).
    void wheelTurned(int notches, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setContent(Content content);
    void updateZoomGeometry();
    void paintZoomed(QPainter &painter);

    Content m_content = Content::None;
    QImage m_display; // as painted last: at the view's size
    QImage m_source;  // the decoded picture, or else the display picture as it came
    bool m_keepAspect = false;
    QSize m_aspect; // the proportions of the last frame shown
    QSize m_frameSize; // the frame's own size
    ZoomView m_zoom;
    std::optional<QPointF> m_pointer; // where the pointer is, while over the control
    std::optional<QPointF> m_dragFrom; // a pan in progress
    int m_wheelRest = 0; // eighths of a degree not yet a whole notch
};
