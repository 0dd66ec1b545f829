#pragma once
// The text that names a position of the clip: its time at the file's rate and
// its frame number. Plain functions so that every corner (no rate, more than an
// hour, rates above 100) is checked without a window.

#include <string>

namespace zd::ui {

// "mm:ss.ff", or "h:mm:ss.ff" from the first hour on, where ff is the frame
// within its second. ff has two digits, three at rates above 100 so that the
// text keeps its width while the position moves. A rate of 0 has no time:
// "--:--.--".
std::string FrameTimeText(unsigned frame, unsigned fps);

// The readout shown over the video and on the position bar:
// "00:05.00  (frame 125)".
std::string PositionReadout(unsigned frame, unsigned fps);

} // namespace zd::ui
