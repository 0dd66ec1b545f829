#pragma once
// Frames shown outside play: the frame 0 of a file just opened, a paused seek
// or step, a paused frame drawn again for a new size. One request at a time:
// a newer one replaces a request whose picture has not been presented, so the
// newest always wins and a slow frame never lands on top of a later one.
//
// A request's outcome does not depend on how long its frame takes: the
// picture, or its error, comes back through take() whenever it is ready. The
// owner may wait a little for it (so that a quick frame is on screen when the
// command returns); waiting changes when, never what.

#include "ui/playback/DecodePipeline.h"
#include "ui/playback/Source.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace zd::playback {

class StillRequests {
public:
    enum class Kind { Open, Frame };

    explicit StillRequests(DecodePipeline &pipeline) : m_pipeline(pipeline) {}

    // Sends the frame's bytes to the decoders (nothing to decode: the picture
    // on screen stays); bytes that could not even be read make their error
    // the picture.
    void request(int frame, Kind kind, StillBytes read);

    bool pending() const { return m_ticket != 0 || m_failed.has_value(); }
    Kind kind() const { return m_kind; }
    // Forgets the request: its picture, should it come, is never presented.
    void cancel();

    // The request's picture once it has come back, waiting up to `wait` for
    // it; the request is then done.
    std::optional<Picture> take(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

private:
    DecodePipeline &m_pipeline;
    std::uint64_t m_ticket = 0;
    std::optional<Picture> m_failed;
    Kind m_kind = Kind::Frame;
};

} // namespace zd::playback
