#include "ui/window/PositionBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

PositionBar::PositionBar(QWidget *parent) : QSlider(Qt::Horizontal, parent) {}

int PositionBar::handlePixel() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    return QStyle::sliderPositionFromValue(minimum(), maximum(), sliderPosition(),
                                           std::max(0, groove.width() - handle.width()), option.upsideDown);
}

void PositionBar::sliderChange(SliderChange change)
{
    // A new value whose handle lands on the pixel it is drawn at changes
    // nothing on screen. Every other change (range, orientation, steps) is
    // drawn as the slider always draws it.
    if (change == SliderValueChange) {
        const int pixel = handlePixel();
        if (pixel == m_shownPixel)
            return;
        m_shownPixel = pixel;
    } else {
        m_shownPixel = handlePixel();
    }
    QSlider::sliderChange(change);
}

void PositionBar::resizeEvent(QResizeEvent *event)
{
    QSlider::resizeEvent(event);
    m_shownPixel = handlePixel();
}
