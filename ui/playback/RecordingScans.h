#pragma once
// The scans over the files of a recording whose index is lost, by entry: each
// starts when the recording opens, so that the timeline counts the file's
// frames before it plays, and is handed to the source when it does.

#include "ui/playback/SourceScan.h"

#include <memory>
#include <string>
#include <vector>

namespace zd::playback {

class Recording;

class RecordingScans {
public:
    // A recording of `entries` files, none scanned.
    void reset(int entries);
    void start(int index, const std::string &path);
    // The scan over entry index, if it has one.
    std::shared_ptr<SourceScan> of(int index) const;
    // Some scan of the recording has frames still to find.
    bool running() const;
    // The frames found so far counted on the recording's timeline, for every
    // entry but `shown` (whose source counts its own); true when that changed.
    bool takeInto(Recording &recording, int shown) const;

private:
    std::vector<std::shared_ptr<SourceScan>> m_scans;
};

} // namespace zd::playback
