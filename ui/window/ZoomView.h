#pragma once
// Where a zoomed picture lies in the video area: plain arithmetic over
// rectangles, with no widget, so that every rule below can be checked as a
// table.
//
// At 1x the picture lies where the video area fits it (stretched over the
// whole area, or letterboxed with keep aspect). A zoom level n shows it
// 1.25^n times as large; zooming keeps one point of the area (the pointer) on
// the same point of the frame, and a pan moves the picture under the area.
// Either way the picture never leaves a gap it could fill: in a direction
// where it is larger than the area it covers the area from edge to edge, and
// where it is smaller it stays wholly inside. Zooming goes on until one frame
// pixel covers kMaxPixelSize device pixels (past that the picture only grows
// blurrier), but always at least to kMinMaxFactor, so small frames shown large
// can still be looked into.
//
// Coordinates are the area's own (logical pixels, the top left at 0, 0);
// frame points are in the frame's own pixels.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

class ZoomView {
public:
    static constexpr double kStep = 1.25;
    static constexpr double kMaxPixelSize = 8;
    static constexpr double kMinMaxFactor = 4;

    // The area's size, where the picture lies at 1x, the frame's own size and
    // the device pixels per logical pixel. A zoomed picture keeps the frame
    // point at the area's centre there, so a window that grows or goes full
    // screen shows the same part of the frame, only more of it.
    void setGeometry(QSizeF area, QRectF fit, QSizeF frame, double pixelRatio = 1);

    // 0 is the picture as fitted; each step zooms 1.25x. Fractions are kept.
    double level() const { return m_level; }
    // How many times larger than fitted the picture is drawn (1 at level 0).
    double factor() const;
    bool zoomed() const { return m_level > 0; }
    // The largest factor the present geometry allows.
    double maxFactor() const;

    // Zooms in by `steps` levels (negative: out, never below 1x), keeping the
    // frame point under `anchor` there unless the picture would leave a gap.
    // Back at level 0 the picture is exactly where it is fitted.
    void zoomAt(QPointF anchor, double steps);
    // Moves a zoomed picture by `delta`, as far as it may go; at 1x the picture
    // stays fitted.
    void panBy(QPointF delta);
    // Back to 1x, fitted.
    void reset();

    // Where the picture is drawn now (it may reach far outside the area).
    QRectF pictureRect() const;
    // The frame point drawn at `point` (outside the frame when the point lies
    // outside the picture).
    QPointF toFrame(QPointF point) const;

private:
    double maxLevel() const;
    double factorAt(double level) const;
    void clamp();

    QSizeF m_area;
    QRectF m_fit;
    QSizeF m_frame;
    double m_ratio = 1;
    double m_level = 0;
    QPointF m_topLeft; // of the zoomed picture
};
