#pragma once
// The frames of a source whose index is missing or damaged, found by scanning
// its JPEG images on a thread of their own while the source plays: frame 0 is
// there as soon as the first image is walked, and the rest follow at the
// disk's speed. The scan stops when the object goes.

#include "container/FrameScan.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace zd::playback {

class SourceScan {
public:
    explicit SourceScan(const std::string &path);
    ~SourceScan();
    SourceScan(const SourceScan &) = delete;
    SourceScan &operator=(const SourceScan &) = delete;

    std::shared_ptr<const zd::container::ScannedIndex> index() const { return m_index; }
    std::uint32_t frames() const { return m_index->count(); }
    bool finished() const { return m_index->finished(); }
    // Blocks until the scan has found a frame or is over, or the time is up.
    void waitForFirstFrame(std::chrono::milliseconds timeout) const;

private:
    std::shared_ptr<zd::container::ScannedIndex> m_index;
    std::atomic<bool> m_cancel{false};
    std::thread m_thread;
};

} // namespace zd::playback
