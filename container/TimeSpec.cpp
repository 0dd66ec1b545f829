/*
 * Turns a moment typed as text into a frame number or a count of nanoseconds, and such a moment
 * into the first frame at or after it. ParseTimeSpec picks the form by a leading '#' and by the
 * number of colons, then hands the parts to two helpers that return nothing for text they refuse.
 * The arithmetic is all in integers, so the only rounding is the division that yields a frame.
 */
#include "container/TimeSpec.h"

#include <limits>

namespace zd::container {

namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
// Keeps every sum below in 64 bits: far beyond any recording.
constexpr std::uint64_t kMaxSeconds = 16'000'000'000ull;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A run of digits as a number no larger than limit.
std::optional<std::uint64_t> wholeNumber(std::string_view digits, std::uint64_t limit)
{
    // An empty part is no number: this turns away "#", ".5" and ":30".
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

// "ss" or "ss.fff" with whole seconds below secondsLimit (and, when
// twoDigits, written with exactly two digits), as nanoseconds.
std::optional<std::uint64_t> seconds(std::string_view text, std::uint64_t secondsLimit, bool twoDigits)
{
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    if (twoDigits && whole.size() != 2)
        return std::nullopt;
    // The limit is exclusive but wholeNumber's is inclusive, hence the - 1: with 60, "59" passes
    // and "60" does not.
    const std::optional<std::uint64_t> s = wholeNumber(whole, secondsLimit - 1);
    if (!s)
        return std::nullopt;
    std::uint64_t nanos = *s * kNanosPerSecond;
    if (dot != std::string_view::npos) {
        const std::string_view fraction = text.substr(dot + 1);
        if (fraction.empty() || fraction.size() > 9)
            return std::nullopt;
        // Each decimal is worth a tenth of the one before: "05.25" gives 5,000,000,000 +
        // 200,000,000 + 50,000,000. Nine decimals bring scale down to 1; a tenth would bring it to
        // 0.
        std::uint64_t scale = kNanosPerSecond;
        for (const char c : fraction) {
            if (!isDigit(c))
                return std::nullopt;
            scale /= 10;
            nanos += static_cast<std::uint64_t>(c - '0') * scale;
        }
    }
    return nanos;
}

} // namespace

std::uint64_t TimeSpec::firstFrameFrom(unsigned rate) const
{
    if (isFrame)
        return frame;
    // nanoseconds x rate may pass 64 bits for the longest times.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(nanoseconds) * rate;
    // Adding one less than the divisor rounds up: 0.1 s at 30 gives 3,999,999,999 / 1,000,000,000
    // = 3, while 0.101 s gives 4.
    return static_cast<std::uint64_t>((scaled + kNanosPerSecond - 1) / kNanosPerSecond);
}

std::optional<TimeSpec> ParseTimeSpec(std::string_view text)
{
    TimeSpec spec;
    if (!text.empty() && text.front() == '#') {
        const std::optional<std::uint64_t> frame =
            wholeNumber(text.substr(1), std::numeric_limits<std::uint64_t>::max() / 10);
        if (!frame)
            return std::nullopt;
        spec.isFrame = true;
        spec.frame = *frame;
        return spec;
    }

    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    // A third colon fits no form.
    if (second != std::string_view::npos && text.find(':', second + 1) != std::string_view::npos)
        return std::nullopt;
    std::optional<std::uint64_t> nanos;
    if (first == std::string_view::npos) {
        nanos = seconds(text, kMaxSeconds, false);
    } else if (second == std::string_view::npos) {
        // The leading part may pass 59, so "90:00" is 5400 seconds; only the parts after a colon
        // are held below 60.
        const std::optional<std::uint64_t> minutes = wholeNumber(text.substr(0, first), kMaxSeconds / 60);
        const std::optional<std::uint64_t> rest = seconds(text.substr(first + 1), 60, true);
        // When either part was refused, nanos stays empty and the check at the end refuses the
        // whole text.
        if (minutes && rest)
            nanos = *minutes * 60 * kNanosPerSecond + *rest;
    } else {
        const std::optional<std::uint64_t> hours = wholeNumber(text.substr(0, first), kMaxSeconds / 3600);
        const std::string_view mm = text.substr(first + 1, second - first - 1);
        const std::optional<std::uint64_t> minutes = mm.size() == 2 ? wholeNumber(mm, 59) : std::nullopt;
        const std::optional<std::uint64_t> rest = seconds(text.substr(second + 1), 60, true);
        if (hours && minutes && rest)
            nanos = (*hours * 3600 + *minutes * 60) * kNanosPerSecond + *rest;
    }
    // The colon forms need the upper bound too: 266666666 minutes pass their own limit, yet with
    // 59 seconds come to 16,000,000,019 seconds.
    if (!nanos || *nanos > kMaxSeconds * kNanosPerSecond)
        return std::nullopt;
    spec.nanoseconds = *nanos;
    return spec;
}

} // namespace zd::container
