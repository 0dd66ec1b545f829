#pragma once
// The text that names a position of the clip: its time at the file's rate
// against the clip's length, and its frame against the frame count. Plain
// functions so that every corner (no rate, long clips, rates that do not divide
// 100) is checked without a window.

#include <cstdint>
#include <string>
#include <string_view>

namespace zd::playback {
class Recording;
}

namespace zd::ui {

// The time at which frame `frame` is shown, from the clip's start at `fps`:
// "m:ss.cc" in hundredths of a second, rounded down; minutes keep counting past
// the hour. A rate of 0 has no time: "-:--.--".
std::string FrameTimeText(unsigned frame, unsigned fps);

// The readout shown over the video and on the position bar, two lines:
// "0:07.92 / 0:10.00" (elapsed / total) and the frame line made from
// `frameLine`, whose "%1" is the frame number and "%2" the frame count
// ("frame 198 / 250").
std::string PositionReadout(unsigned frame, unsigned count, unsigned fps,
                            std::string_view frameLine = "frame %1 / %2");

// A time on a clock: "h:mm:ss" when `hours`, otherwise "m:ss" (minutes keep
// counting), in whole seconds rounded down.
std::string ClockText(double seconds, bool hours);

// The readout's line for frame `frame` of entry `index` of a recording of
// several files, from `line` whose "%1" / "%2" are the recording's time and
// length, "%3" the file's name and "%4" / "%5" its time and length:
// "1:23:45 / 3:00:00 · cam_11.kqc 0:45 / 3:00". Hours show on both clocks of
// a pair when its length reaches one.
std::string RecordingReadout(const zd::playback::Recording &recording, int index, std::int64_t frame,
                             std::string_view line = "%1 / %2 \u00b7 %3 %4 / %5");

} // namespace zd::ui
