#pragma once
// What the engine's tests share: clips of solid colours made in memory, and a
// playback owner on a clock the test runs, recording what it presents, passes
// over and reports.

#include "tests/support/KqcFixtures.h"
#include "ui/playback/Playback.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace zdtest {

// The clips' colours are KqcFixtures.h's: kRed, kGreen, kBlue and kWhite.
using Colour = Rgb;

// Writes `bytes` as the file at `path` (throws when it cannot), for tests
// that name their files.
void WriteFile(const std::string &path, const Bytes &bytes);

// A container of 16 x 16 frames, one of each colour, at `rate`.
inline Bytes ColourClip(const std::vector<Colour> &colours, std::uint8_t rate)
{
    return SolidClip(colours, rate);
}
// The colour a presented picture shows, as the nearest of the four above
// (-1: none of them).
int ColourIndex(const QImage &picture);
// The index ColourIndex gives a picture of `colour` (-1: not one of the four).
int ColourIndex(Colour colour);
// Each channel of `pixel` within `tolerance` of `want`: a decoder's rounding
// passes, another colour does not.
bool Near(QRgb pixel, Colour want, int tolerance);

// The owner waits for a frame shown outside play as long as it takes, so that
// an open or a paused seek has its picture when the call returns.
struct EnginePlayback {
    EnginePlayback();
    ~EnginePlayback();

    // The next tick, at `at` ms of the clock; false when its frame never came.
    bool tickAt(std::int64_t at);
    // Ticks every 100 ms from the clock's time on until the run stops, at most
    // `limit` ticks; errors a tick throws are kept, not raised.
    void playThrough(int limit = 200);

    struct Shown {
        int entry;  // the recording's entry it came from
        int colour; // ColourIndex of the picture
    };
    std::int64_t now = 0;
    std::unique_ptr<zd::playback::Playback> p;
    std::vector<Shown> shown;
    std::vector<std::string> skipped;     // the reasons given
    std::vector<std::string> skippedFiles; // the files passed over, in turn
    std::vector<std::string> failures;    // errors reported or thrown, in their words
    std::vector<std::string> named;       // frameFailed's texts
};

} // namespace zdtest
