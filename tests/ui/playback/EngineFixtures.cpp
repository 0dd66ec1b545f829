/*
 * Playback runs here on a clock the tests move by hand, and what it emits is written down for them
 * to check. The clock callback reads `now`, so time stands still between calls to tickAt, which
 * sets it, waits for the frame and then ticks. Signals fired on the way fill the record vectors,
 * with pictures reduced to colour indexes.
 */
#include "EngineFixtures.h"

#include "tests/support/TextFiles.h"

#include <QCoreApplication>

#include <cstdlib>

namespace zdtest {

namespace {

constexpr Colour kColours[] = {kRed, kGreen, kBlue, kWhite};
constexpr std::int64_t kMs = 1'000'000;

// The pointer must hold an exception, since rethrowing is the way to reach its text; one not
// derived from std::exception gives "?".
std::string Words(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
    }
    return "?";
}

} // namespace

void WriteFile(const std::string &path, const Bytes &bytes)
{
    WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

// Judges by the centre pixel alone and takes the first colour within 39 on every channel.
int ColourIndex(const QImage &picture)
{
    const QRgb pixel = picture.pixel(picture.width() / 2, picture.height() / 2);
    for (int i = 0; i < 4; ++i)
        if (Near(pixel, kColours[i], 39))
            return i;
    return -1;
}

int ColourIndex(Colour colour)
{
    for (int i = 0; i < 4; ++i)
        if (kColours[i].r == colour.r && kColours[i].g == colour.g && kColours[i].b == colour.b)
            return i;
    return -1;
}

bool Near(QRgb pixel, Colour want, int tolerance)
{
    return std::abs(qRed(pixel) - want.r) <= tolerance && std::abs(qGreen(pixel) - want.g) <= tolerance &&
           std::abs(qBlue(pixel) - want.b) <= tolerance;
}

// The callbacks capture `this`, so the fixture must stay at one address for as long as `p` lives.
EnginePlayback::EnginePlayback()
{
    // Frames shown outside play are on screen when the command returns.
    p = std::make_unique<zd::playback::Playback>(
        zd::playback::PlaybackSettings{[this] { return now; }, std::chrono::seconds(20)});
    using zd::playback::Playback;
    QObject::connect(p.get(), &Playback::frameReady, [this](const QImage &display, const QImage &) {
        shown.push_back({p->recording().index(), ColourIndex(display)});
    });
    QObject::connect(p.get(), &Playback::skipped, [this](const std::string &path, const std::string &reason) {
        skipped.push_back(reason);
        skippedFiles.push_back(path);
    });
    QObject::connect(p.get(), &Playback::failed,
                     [this](std::exception_ptr error) { failures.push_back(Words(error)); });
    QObject::connect(p.get(), &Playback::frameFailed, [this](const std::string &text) { named.push_back(text); });
}

EnginePlayback::~EnginePlayback()
{
    // `p` is declared before the vectors and would outlive them by default; going first, it cannot
    // signal into destroyed records.
    p.reset();
}

bool EnginePlayback::tickAt(std::int64_t at)
{
    now = at * kMs;
    if (!p->waitForNextFrame(std::chrono::seconds(20)))
        return false;
    // A tick that throws still counts as made: the error joins `failures` and the result is true.
    try {
        p->tick();
    } catch (const std::exception &e) {
        failures.push_back(e.what());
    }
    return true;
}

void EnginePlayback::playThrough(int limit)
{
    for (int i = 0; i < limit && p->playing(); ++i) {
        // Whole milliseconds: from 250'000'000 ns the next tick is at 350 ms.
        if (!tickAt(now / kMs + 100))
            return;
        // A file passed over at the join leaves the tick waiting for the next
        // one's first frame, which arrives as queued news.
        QCoreApplication::processEvents();
    }
}

} // namespace zdtest
