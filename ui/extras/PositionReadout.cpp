/*
 * Turns a frame number and a whole-number rate into display text by integer division, so no
 * rounding can move a frame into another second.
 */
#include "ui/extras/PositionReadout.h"

#include <cstdio>

namespace zd::ui {

std::string FrameTimeText(unsigned frame, unsigned fps)
{
    if (fps == 0)
        return "--:--.--";
    const unsigned seconds = frame / fps;
    const unsigned within = frame % fps;
    const unsigned hours = seconds / 3600;
    const unsigned minutes = seconds / 60 % 60;
    // The largest remainder is fps - 1: 99 fits two digits at 100 fps, but 101 fps reaches 100.
    const int ffWidth = fps > 100 ? 3 : 2;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%u:%02u:%02u.%0*u", hours, minutes, seconds % 60, ffWidth, within);
    else
        std::snprintf(text, sizeof text, "%02u:%02u.%0*u", minutes, seconds % 60, ffWidth, within);
    return text;
}

std::string PositionReadout(unsigned frame, unsigned fps)
{
    return FrameTimeText(frame, fps) + "  (frame " + std::to_string(frame) + ")";
}

} // namespace zd::ui
