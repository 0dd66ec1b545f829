/*
 * Turns frame numbers and seconds into the time lines of the readout. A single clip is timed to
 * hundredths in integer arithmetic, a recording of several files in whole seconds from
 * floating-point times. Both readouts fill the caller's template in one left-to-right pass, and
 * nothing is kept between calls.
 */
#include "ui/texts/PositionReadout.h"

#include "ui/playback/Recording.h"

#include <algorithm>

#include <cstdint>
#include <cstdio>

namespace zd::ui {

std::string FrameTimeText(unsigned frame, unsigned fps)
{
    if (fps == 0)
        return "-:--.--";
    // Widened before the multiplication, since a 32-bit product would wrap above frame 42,949,672.
    // Frame 198 at 25 fps gives 19800 / 25 = 792, shown as 0:07.92.
    const std::uint64_t hundredths = std::uint64_t{frame} * 100 / fps;
    const std::uint64_t seconds = hundredths / 100;
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu.%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60), static_cast<unsigned long long>(hundredths % 100));
    return text;
}

std::string PositionReadout(unsigned frame, unsigned count, unsigned fps, std::string_view frameLine)
{
    std::string line;
    for (std::size_t i = 0; i < frameLine.size(); ++i) {
        if (frameLine[i] == '%' && i + 1 < frameLine.size() && (frameLine[i + 1] == '1' || frameLine[i + 1] == '2')) {
            line += std::to_string(frameLine[i + 1] == '1' ? frame : count);
            ++i;
        } else {
            line += frameLine[i];
        }
    }
    return FrameTimeText(frame, fps) + " / " + FrameTimeText(count, fps) + "\n" + line;
}

} // namespace zd::ui

namespace zd::ui {

std::string ClockText(double seconds, bool hours)
{
    // Negative values and NaN fail the comparison and give 0, so neither reaches the unsigned
    // conversion. 5025.9 becomes 5025: 1:23:45 with hours, 83:45 without.
    const std::uint64_t whole = seconds > 0 ? std::uint64_t(seconds) : 0;
    char text[48];
    if (hours)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(whole / 3600),
                      static_cast<unsigned long long>(whole / 60 % 60), static_cast<unsigned long long>(whole % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                      static_cast<unsigned long long>(whole % 60));
    return text;
}

std::string RecordingReadout(const zd::playback::Recording &recording, int index, std::int64_t frame,
                             std::string_view line)
{
    const double at = recording.secondsAt(recording.firstFrameOf(index) + std::max<std::int64_t>(frame, 0));
    const double length = recording.totalSeconds();
    const double rate = std::max<double>(1, recording.rateOf(index));
    const double fileAt = double(std::max<std::int64_t>(frame, 0)) / rate;
    const double fileLength = double(recording.framesOf(index)) / rate;
    const std::string &path = index >= 0 && index < recording.size() ? recording.files()[std::size_t(index)] : "";
    // Without a slash, npos + 1 wraps to 0 and the whole path is kept.
    const std::string file = path.substr(path.find_last_of('/') + 1);
    // Judged by the length, not the present time, so a pair keeps one form throughout: 0:00:45 /
    // 1:00:00.
    const bool hours = length >= 3600;
    const bool fileHours = fileLength >= 3600;
    const std::string parts[] = {ClockText(at, hours), ClockText(length, hours), file, ClockText(fileAt, fileHours),
                                 ClockText(fileLength, fileHours)};
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Digit 1 picks parts[0]. Inserted text is not scanned again, so a file name containing %1
        // stays intact.
        if (line[i] == '%' && i + 1 < line.size() && line[i + 1] >= '1' && line[i + 1] <= '5') {
            text += parts[line[i + 1] - '1'];
            ++i;
        } else {
            text += line[i];
        }
    }
    return text;
}

} // namespace zd::ui
