#include "ui/playback/SourceScan.h"

namespace zd::playback {

SourceScan::SourceScan(const std::string &path) : m_index(std::make_shared<zd::container::ScannedIndex>())
{
    m_thread = std::thread([this, path] { zd::container::ScanFrames(path, *m_index, &m_cancel); });
}

SourceScan::~SourceScan()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

void SourceScan::waitForFirstFrame(std::chrono::milliseconds timeout) const
{
    // The first image of a recording is a few hundred kilobytes into the file:
    // it is found within milliseconds, so a short poll costs nothing.
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (m_index->count() == 0 && !m_index->finished() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace zd::playback
