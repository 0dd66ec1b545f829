#pragma once
// A recording: the files (sources) that play one after another as one
// timeline, as they were named on the command line, dropped together or handed
// over by the desktop. One file opened on its own is a recording of one
// source; for it, next and previous walk the other recordings of its folder
// instead (FolderNeighbours).
//
// The timeline puts the sources end to end, each at its own rate: recording
// frame g is frame g - firstFrameOf(i) of the source i that holds it, and is
// shown secondsAt(g) into the recording. A source counts the frames it was
// found to hold (setSource); one not opened yet, or refused, counts none.
//
// An entry that could not be played is remembered as refused, so that the
// recording passes over it from then on without naming it again.

#include "container/TimeSpec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zd::playback {

class Recording {
public:
    // A new list, positioned on its first entry; an empty one has no entry.
    void assign(std::vector<std::string> files);
    const std::vector<std::string> &files() const { return m_files; }
    int size() const { return int(m_files.size()); }
    // More than one file: the end of one runs into the next.
    bool isList() const { return m_files.size() > 1; }
    int index() const { return m_index; }
    void setIndex(int index);
    const std::string &current() const;

    void markRefused(int index);
    bool refused(int index) const;
    // The first entry from `from` on in `direction` (+1, -1) not refused, or -1.
    int nextPlayable(int from, int direction) const;

    // What a source holds, once it has been opened: its frames and its rate.
    void setSource(int index, std::int64_t frames, std::uint16_t rate);
    std::int64_t framesOf(int index) const;
    std::uint16_t rateOf(int index) const;

    // The timeline. Recording frames count every frame of the sources not
    // refused, in order.
    std::int64_t totalFrames() const;
    std::int64_t firstFrameOf(int index) const;
    struct Place {
        int index = -1;         // the source (-1: the recording holds no frame)
        std::int64_t frame = 0; // its frame; at the end of the recording, its frame count
    };
    // The source and frame of recording frame g (clamped to 0..totalFrames();
    // totalFrames() itself is the end of the last source).
    Place locate(std::int64_t g) const;
    // Where recording frame g is shown, in seconds from the recording's start.
    double secondsAt(std::int64_t g) const;
    double totalSeconds() const;
    // The first recording frame shown at or after `time` (a #N names the
    // recording's own frame N), clamped to totalFrames().
    std::int64_t frameAt(const zd::container::TimeSpec &time) const;

private:
    struct Entry {
        std::int64_t frames = 0;
        std::uint16_t rate = 0;
        bool refused = false;
    };
    std::int64_t counted(int index) const;

    std::vector<std::string> m_files;
    std::vector<Entry> m_entries;
    int m_index = 0;
};

// The other recordings of path's folder (files whose name ends in ".kqc", in
// any letter case) after it (direction +1) or before it (-1), nearest first,
// in natural name order. Empty when the folder cannot be read.
std::vector<std::string> FolderNeighbours(const std::string &path, int direction);

} // namespace zd::playback
