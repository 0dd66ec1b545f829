#include "ui/playback/RecordingScans.h"

#include "ui/playback/Recording.h"

#include <algorithm>

namespace zd::playback {

void RecordingScans::reset(int entries)
{
    m_scans.assign(std::size_t(std::max(0, entries)), nullptr);
}

void RecordingScans::start(int index, const std::string &path)
{
    if (index >= 0 && std::size_t(index) < m_scans.size())
        m_scans[std::size_t(index)] = std::make_shared<SourceScan>(path);
}

std::shared_ptr<SourceScan> RecordingScans::of(int index) const
{
    return index >= 0 && std::size_t(index) < m_scans.size() ? m_scans[std::size_t(index)] : nullptr;
}

bool RecordingScans::running() const
{
    return std::any_of(m_scans.begin(), m_scans.end(),
                       [](const std::shared_ptr<SourceScan> &s) { return s && !s->finished(); });
}

bool RecordingScans::takeInto(Recording &recording, int shown) const
{
    bool changed = false;
    for (int i = 0; i < int(m_scans.size()); ++i) {
        const std::shared_ptr<SourceScan> &scan = m_scans[std::size_t(i)];
        if (!scan || i == shown || recording.refused(i))
            continue;
        const std::int64_t frames = scan->frames();
        if (frames != recording.framesOf(i)) {
            recording.setSource(i, frames, recording.rateOf(i));
            changed = true;
        }
    }
    return changed;
}

} // namespace zd::playback
