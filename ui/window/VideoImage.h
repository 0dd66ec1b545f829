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

#include <QImage>
#include <QWidget>

class VideoImage : public QWidget {
    Q_OBJECT

public:
    explicit VideoImage(QWidget *parent = nullptr);

    // Shows a frame: `display` made for the control's size, `source` the frame
    // as decoded, for other sizes. Either may be null (not both).
    void showPicture(const QImage &display, const QImage &source);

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
    // Where the picture is drawn, in the control's own coordinates.
    QRect pictureRect() const;

signals:
    void displaySizeChanged(QSize size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setContent(Content content);

    Content m_content = Content::None;
    QImage m_display;
    QImage m_source;
    bool m_keepAspect = false;
    QSize m_aspect; // the proportions of the last frame shown
};
