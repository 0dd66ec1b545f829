/*
 * Queues file scans by entry and copies their frame counts into a Recording. No callback marks the
 * end of a scan: the next waiting one starts from add() or takeInto(), so takeInto() has to be
 * called repeatedly for the queue to move on.
 */
#include "ui/playback/RecordingScans.h"

#include "ui/playback/Recording.h"

#include <algorithm>

namespace zd::playback {

void RecordingScans::reset(int entries)
{
    m_entries.assign(std::size_t(std::max(0, entries)), Entry());
}

void RecordingScans::add(int index, const std::string &path)
{
    if (index < 0 || std::size_t(index) >= m_entries.size())
        return;
    m_entries[std::size_t(index)] = Entry{path, nullptr};
    startNext();
}

std::shared_ptr<SourceScan> RecordingScans::of(int index)
{
    if (index < 0 || std::size_t(index) >= m_entries.size())
        return nullptr;
    // Starts the scan even while another runs, so scans can overlap; startNext() then holds the
    // queue until all of them have finished.
    Entry &entry = m_entries[std::size_t(index)];
    if (!entry.path.empty() && !entry.scan)
        entry.scan = std::make_shared<SourceScan>(entry.path);
    return entry.scan;
}

void RecordingScans::startNext()
{
    for (const Entry &entry : m_entries)
        if (entry.scan && !entry.scan->finished())
            return;
    for (Entry &entry : m_entries) {
        if (!entry.path.empty() && !entry.scan) {
            entry.scan = std::make_shared<SourceScan>(entry.path);
            return;
        }
    }
}

bool RecordingScans::running() const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry &e) {
        return !e.path.empty() && (!e.scan || !e.scan->finished());
    });
}

bool RecordingScans::takeInto(Recording &recording, int shown)
{
    startNext();
    bool changed = false;
    for (int i = 0; i < int(m_entries.size()); ++i) {
        const std::shared_ptr<SourceScan> &scan = m_entries[std::size_t(i)].scan;
        if (!scan || i == shown || recording.refused(i))
            continue;
        const std::int64_t frames = scan->frames();
        if (frames != recording.framesOf(i)) {
            // setSource() overwrites both fields, so the known rate is handed back; a 0 there
            // would make the timeline count none of these frames.
            recording.setSource(i, frames, recording.rateOf(i));
            changed = true;
        }
    }
    return changed;
}

} // namespace zd::playback
