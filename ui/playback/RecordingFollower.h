#pragma once
// The source a playing recording goes on into: while a run plays, the next
// entry that opens is opened ahead and its frame 0 handed to the decoders, so
// that it follows the last frame of the one playing at the next frame's time.
//
// It only prepares: the owner asks it at the join and decides what to do with
// what it holds. Whatever goes wrong ahead (the entry cannot be opened, its
// frame 0 cannot be read or decoded) travels with the entry to the join, and
// never reaches the run that plays now.

#include "ui/playback/DecodePipeline.h"
#include "ui/playback/Source.h"

#include <chrono>
#include <functional>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zd::playback {

class Recording;

struct Following {
    int index = 0;         // its place in the list
    std::string path;
    OpenedSource opened;
    std::optional<Picture> picture; // frame 0, once decoded (its error, if it failed)
    std::uint64_t ticket = 0;       // frame 0's still in the decoders
};

class RecordingFollower {
public:
    explicit RecordingFollower(DecodePipeline &pipeline) : m_pipeline(pipeline) {}

    struct Refusal {
        int index = 0;
        std::string path;
        std::string reason;
    };
    // Opens the first entry of list after `after` that can be played and sends
    // its frame 0 to the decoders. The entries found unplayable on the way are
    // returned in order, for the owner to pass over and name. Nothing happens
    // while an entry is prepared already.
    // scanOf(i): the scan already running over entry i's frames, if any.
    std::vector<Refusal> prepare(const Recording &list, int after,
                                 const std::function<std::shared_ptr<SourceScan>(int)> &scanOf);

    bool active() const { return m_following.has_value(); }
    // Frame 0 has come back from the decoders (within `wait`).
    bool ready(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // The entry prepared, with frame 0 when ready() said so.
    Following take();
    // Lets the entry go (its file closes): the run it was for has ended.
    void reset() { m_following.reset(); }

private:
    DecodePipeline &m_pipeline;
    std::optional<Following> m_following;
};

} // namespace zd::playback
