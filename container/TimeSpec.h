#pragma once
// A moment in a clip as a user types it, for the tool's cut and the player's
// start and end options:
//   12.5          seconds, with up to nine decimal places
//   1:05.25       minutes and seconds (m:ss[.ff]); the seconds 00 to 59
//   1:02:03.5     hours, minutes and seconds (h:mm:ss[.ff])
//   #120          a frame number
// Frame n of a clip at R frames per second is shown at n/R seconds. Times are
// kept exactly (in nanoseconds), so 0.1 s at 30 frames/s is frame 3, not a
// rounding away from it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zd::container {

// The forms above in a few words, for messages that refuse a time.
inline constexpr const char *kTimeSpecForms = "seconds (12.5), m:ss[.ff], h:mm:ss[.ff] or a frame number #N";

struct TimeSpec {
    bool isFrame = false;
    std::uint64_t frame = 0;       // when isFrame
    std::uint64_t nanoseconds = 0; // otherwise

    // The first frame shown at or after this moment: the frame itself, or
    // ceil(seconds x rate). A start is inclusive and an end exclusive, so both
    // turn into frame numbers this one way. rate must not be 0.
    std::uint64_t firstFrameFrom(unsigned rate) const;
};

// The time in text, or nothing when it is none of the forms above (signs,
// blanks, empty parts, minutes or seconds of 60 and more in the colon forms,
// more than nine decimals, and values beyond about 500 years are refused).
std::optional<TimeSpec> ParseTimeSpec(std::string_view text);

} // namespace zd::container
