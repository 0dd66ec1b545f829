#pragma once
// The scans over the files of a recording whose index is lost, by entry: they
// run from when the recording opens, so that the timeline counts the files'
// frames before they play, and each is handed to its source when it does.
// One runs at a time, in order (a folder of cut-off recordings read all at
// once would only make the disk seek); a file that is to play now has its
// scan started at once.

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
    // Entry index is to be scanned: now, when no other scan runs, or after
    // the ones before it.
    void add(int index, const std::string &path);
    // The scan over entry index, started now if it was waiting; none when the
    // entry has no lost index.
    std::shared_ptr<SourceScan> of(int index);
    // Some scan of the recording has frames still to find, or waits.
    bool running() const;
    // The frames found so far counted on the recording's timeline, for every
    // entry but `shown` (whose source counts its own); true when that changed.
    // A finished scan lets the next waiting one start.
    bool takeInto(Recording &recording, int shown);

private:
    struct Entry {
        std::string path;                 // empty: the entry's index is sound
        std::shared_ptr<SourceScan> scan; // none yet: it waits its turn
    };
    void startNext();

    std::vector<Entry> m_entries;
};

} // namespace zd::playback
