#include "ui/texts/PositionReadout.h"

#include <cstdint>
#include <cstdio>

namespace zd::ui {

std::string FrameTimeText(unsigned frame, unsigned fps)
{
    if (fps == 0)
        return "-:--.--";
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
