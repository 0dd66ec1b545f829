#pragma once
// The position bar: a slider that follows playback frame by frame. Its value
// changes with every frame shown, but on a long clip the handle moves a pixel
// only every so many frames; the bar repaints when what it shows changes, not
// at every value, so that playing costs the window's thread no repaint of the
// bar (and of the panels beneath it) for a handle that stayed where it was.

#include <QSlider>

class PositionBar : public QSlider {
public:
    explicit PositionBar(QWidget *parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int handlePixel() const;
    int m_shownPixel = -1;
};
