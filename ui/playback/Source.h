#pragma once
// One source of a recording (a file) opened for play: the reader the decoders
// share, what the file holds, and why it cannot be played when it cannot.

#include "ui/playback/DecodePipeline.h"
#include "ui/playback/SourceScan.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace zd::playback {

struct OpenedSource {
    std::shared_ptr<FrameSource> source; // the reader, open on the file
    std::string refusal;      // why it cannot be played (empty: it can)
    int count = 0;
    std::uint16_t rate = 0;
    // The index is missing or damaged: the frames are found by a scan that
    // runs while the source plays (count grows with it), or, when the source
    // was only looked at, they will be once it is opened.
    bool rebuilt = false;
    std::shared_ptr<SourceScan> scan;
    bool playable() const { return refusal.empty(); }
};

enum class SourceUse {
    Play,      // opened to play: a lost index is rebuilt by a scan from now on
    LookAt,    // opened to learn what it holds: no scan (a rebuilt index counts no frames yet)
};

// Opens path for play. A file that cannot be played comes back closed, with
// the reason in the reader's words: it cannot be opened, its rate is 0 (no
// frame time), its index lost every frame it holds, or (needFrames: for an
// entry of a list, where it would show nothing) it holds no frames.
// A scan already running over the file (started when the file was looked at)
// is taken rather than started again.
OpenedSource OpenSource(const std::string &path, bool needFrames, SourceUse use = SourceUse::Play,
                        std::shared_ptr<SourceScan> running = {});

// A frame's bytes for a frame shown outside a run (an open's first frame, a
// paused seek, the next file's first frame), read under the source's lock:
// the bytes (hasFrame false: the frame is past the count, nothing to decode),
// or why they could not be read. close: the file is let go once they are.
struct StillBytes {
    std::vector<std::uint8_t> bytes;
    bool hasFrame = false;
    std::exception_ptr error;
};
StillBytes ReadStillBytes(FrameSource &source, int frame, bool close);

// A frame that failed before any decoder saw it.
Picture FailedPicture(int frame, std::exception_ptr error);

// "<file name>, frame <n>: <what went wrong>", the way a frame's error is
// named on stderr and over the video.
std::string FrameErrorText(const std::string &path, int frame, const std::string &what);

} // namespace zd::playback
