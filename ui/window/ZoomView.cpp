#include "ui/window/ZoomView.h"

#include <algorithm>
#include <cmath>

namespace {

// Levels this close to 0 are 0: a zoom in and out by fractions may not sum
// to exactly nothing, and 1x must be exactly the fitted picture.
constexpr double kLevelEpsilon = 1e-9;

// The range the top-left corner may take in one direction: a picture larger
// than the area covers it, a smaller one stays inside it.
double ClampAxis(double position, double size, double area)
{
    const double spare = area - size;
    return std::clamp(position, std::min(0.0, spare), std::max(0.0, spare));
}

} // namespace

void ZoomView::setGeometry(QSizeF area, QRectF fit, QSizeF frame, double pixelRatio)
{
    if (area == m_area && fit == m_fit && frame == m_frame && pixelRatio == m_ratio)
        return;
    const QRectF before = pictureRect();
    const QPointF centre(m_area.width() / 2, m_area.height() / 2);
    m_area = area;
    m_fit = fit;
    m_frame = frame;
    m_ratio = pixelRatio > 0 ? pixelRatio : 1;
    m_level = std::min(m_level, maxLevel());
    if (!zoomed() || before.isEmpty()) {
        reset();
        return;
    }
    // The frame point at the centre stays at the centre.
    const double rx = (centre.x() - before.left()) / before.width();
    const double ry = (centre.y() - before.top()) / before.height();
    const QSizeF size = m_fit.size() * factor();
    m_topLeft = QPointF(m_area.width() / 2 - rx * size.width(), m_area.height() / 2 - ry * size.height());
    clamp();
}

double ZoomView::maxFactor() const
{
    if (m_fit.isEmpty() || m_frame.isEmpty())
        return kMinMaxFactor;
    // Device pixels per frame pixel at 1x; a stretched picture is judged by
    // the direction where its pixels are largest.
    const double fitted = std::max(m_fit.width() / m_frame.width(), m_fit.height() / m_frame.height()) * m_ratio;
    return std::max(kMinMaxFactor, kMaxPixelSize / fitted);
}

double ZoomView::maxLevel() const
{
    // The first level that reaches the largest factor; its factor is capped.
    return std::ceil(std::log(maxFactor()) / std::log(kStep) - kLevelEpsilon);
}

double ZoomView::factorAt(double level) const
{
    return std::min(std::pow(kStep, level), maxFactor());
}

double ZoomView::factor() const
{
    return zoomed() ? factorAt(m_level) : 1.0;
}

void ZoomView::zoomAt(QPointF anchor, double steps)
{
    if (!std::isfinite(steps))
        return;
    const double level = std::clamp(m_level + steps, 0.0, maxLevel());
    if (level < kLevelEpsilon) {
        reset();
        return;
    }
    const QPointF topLeft = pictureRect().topLeft();
    const double before = factor();
    m_level = level;
    m_topLeft = anchor - (anchor - topLeft) * (factor() / before);
    clamp();
}

void ZoomView::panBy(QPointF delta)
{
    if (!zoomed())
        return;
    m_topLeft += delta;
    clamp();
}

void ZoomView::reset()
{
    m_level = 0;
    m_topLeft = m_fit.topLeft();
}

QRectF ZoomView::pictureRect() const
{
    if (!zoomed())
        return m_fit;
    return QRectF(m_topLeft, m_fit.size() * factor());
}

QPointF ZoomView::toFrame(QPointF point) const
{
    const QRectF picture = pictureRect();
    if (picture.isEmpty())
        return QPointF();
    return QPointF((point.x() - picture.left()) / picture.width() * m_frame.width(),
                   (point.y() - picture.top()) / picture.height() * m_frame.height());
}

void ZoomView::clamp()
{
    const QSizeF size = m_fit.size() * factor();
    m_topLeft = QPointF(ClampAxis(m_topLeft.x(), size.width(), m_area.width()),
                        ClampAxis(m_topLeft.y(), size.height(), m_area.height()));
}
