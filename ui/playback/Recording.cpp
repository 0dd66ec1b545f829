/*
 * Joins several files into one run of frames and converts between a global frame number, a source
 * with its local frame, and a time. Frame counts and rates come in through setSource(), and the
 * conversions walk the entries afresh on each call, with counted() deciding what an entry
 * contributes. No sums are cached, so a later setSource() or markRefused() can shift the global
 * numbers of the sources behind it.
 */
#include "ui/playback/Recording.h"

#include "container/NaturalOrder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace zd::playback {

void Recording::assign(std::vector<std::string> files)
{
    m_files = std::move(files);
    // Fresh entries have no frames and rate 0, so the timeline is empty until setSource() is
    // called. One entry per file lets a check against size() cover both vectors.
    m_entries.assign(m_files.size(), Entry());
    m_index = 0;
}

void Recording::setIndex(int index)
{
    if (index >= 0 && index < size())
        m_index = index;
}

const std::string &Recording::current() const
{
    static const std::string none;
    return m_files.empty() ? none : m_files[std::size_t(m_index)];
}

void Recording::markRefused(int index)
{
    if (index >= 0 && index < size())
        m_entries[std::size_t(index)].refused = true;
}

bool Recording::refused(int index) const
{
    return index >= 0 && index < size() && m_entries[std::size_t(index)].refused;
}

// An entry with no frames yet is still returned, since a refusal alone excludes it; locate() would
// skip that same entry.
int Recording::nextPlayable(int from, int direction) const
{
    for (int i = from; i >= 0 && i < size(); i += direction)
        if (!m_entries[std::size_t(i)].refused)
            return i;
    return -1;
}

void Recording::setSource(int index, std::int64_t frames, std::uint16_t rate)
{
    if (index < 0 || index >= size())
        return;
    m_entries[std::size_t(index)].frames = std::max<std::int64_t>(0, frames);
    m_entries[std::size_t(index)].rate = rate;
}

std::int64_t Recording::framesOf(int index) const
{
    return index >= 0 && index < size() ? m_entries[std::size_t(index)].frames : 0;
}

std::uint16_t Recording::rateOf(int index) const
{
    return index >= 0 && index < size() ? m_entries[std::size_t(index)].rate : 0;
}

// The index must be in range: unlike framesOf(), this does not check it. Counting nothing at rate
// 0 also keeps secondsAt() and frameAt() from dividing by zero. A refused entry keeps its stored
// frames but adds none.
std::int64_t Recording::counted(int index) const
{
    const Entry &e = m_entries[std::size_t(index)];
    return e.refused || e.rate == 0 ? 0 : e.frames;
}

std::int64_t Recording::totalFrames() const
{
    std::int64_t total = 0;
    for (int i = 0; i < size(); ++i)
        total += counted(i);
    return total;
}

std::int64_t Recording::firstFrameOf(int index) const
{
    std::int64_t first = 0;
    for (int i = 0; i < std::min(index, size()); ++i)
        first += counted(i);
    return first;
}

Recording::Place Recording::locate(std::int64_t g) const
{
    Place place;
    std::int64_t first = 0;
    // With sources of 100, 0 and 50 frames, g = 100 is frame 0 of source 2, g = 120 is its frame
    // 20, and g = 150 leaves the loop with place.index still 2.
    for (int i = 0; i < size(); ++i) {
        const std::int64_t n = counted(i);
        if (n == 0)
            continue;
        place.index = i;
        if (g < first + n) {
            place.frame = std::max<std::int64_t>(0, g - first);
            return place;
        }
        first += n;
    }
    // At or past the end: the end of the last source that holds frames.
    if (place.index >= 0)
        place.frame = counted(place.index);
    return place;
}

double Recording::secondsAt(std::int64_t g) const
{
    double seconds = 0;
    std::int64_t first = 0;
    // With 100 frames at rate 50 and then 60 at rate 30, g = 130 gives 2 + 30 / 30 = 3 seconds,
    // and g of 160 or more gives 4.
    for (int i = 0; i < size(); ++i) {
        const std::int64_t n = counted(i);
        if (n == 0)
            continue;
        const double rate = m_entries[std::size_t(i)].rate;
        if (g < first + n)
            return seconds + double(std::max<std::int64_t>(0, g - first)) / rate;
        seconds += double(n) / rate;
        first += n;
    }
    return seconds;
}

double Recording::totalSeconds() const
{
    return secondsAt(totalFrames());
}

std::int64_t Recording::frameAt(const zd::container::TimeSpec &time) const
{
    const std::int64_t total = totalFrames();
    // Compared unsigned, so a huge frame number is capped at the total instead of turning negative
    // in the cast.
    if (time.isFrame)
        return std::int64_t(std::min<std::uint64_t>(time.frame, std::uint64_t(total)));
    // Each source's span is kept in whole nanoseconds from the recording's
    // start, so a time is turned into a frame by the source it falls in,
    // exactly as a time within one file is.
    std::uint64_t startNs = 0;
    std::int64_t first = 0;
    for (int i = 0; i < size(); ++i) {
        const std::int64_t n = counted(i);
        if (n == 0)
            continue;
        const unsigned rate = m_entries[std::size_t(i)].rate;
        const std::uint64_t spanNs = std::uint64_t((long double)n * 1e9L / rate);
        if (time.nanoseconds < startNs + spanNs) {
            zd::container::TimeSpec local;
            local.nanoseconds = time.nanoseconds - startNs;
            const std::uint64_t frame = local.firstFrameFrom(rate);
            // A time after the source's last frame has begun gives n: 1.99 s into 100 frames at
            // rate 50 lies past frame 99 (1.98 s), so the result is first + 100, the first frame
            // of the next source.
            return first + std::int64_t(std::min<std::uint64_t>(frame, std::uint64_t(n)));
        }
        startNs += spanNs;
        first += n;
    }
    return total;
}

namespace {

bool IsRecording(const std::string &name)
{
    if (name.size() <= 4)
        return false;
    std::string ext = name.substr(name.size() - 4);
    for (char &c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".kqc";
}

} // namespace

std::vector<std::string> FolderNeighbours(const std::string &path, int direction)
{
    namespace fs = std::filesystem;
    const fs::path file(path);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string self = file.filename().string();
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return {};
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return {};
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        // With an error code the type check returns false instead of throwing, so an entry whose
        // type cannot be read is left out.
        if (name != self && IsRecording(name) && it->is_regular_file(typeError))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), zd::container::NaturalLess);
    // The split point is where the file itself sorts, whether or not it is
    // still there.
    const auto split = std::upper_bound(names.begin(), names.end(), self, zd::container::NaturalLess);
    std::vector<std::string> out;
    // A path given without a folder yields bare names, not ones that start with the "." used for
    // the listing.
    const auto named = [&](const std::string &name) {
        return file.has_parent_path() ? (folder / name).string() : name;
    };
    if (direction > 0) {
        for (auto i = split; i != names.end(); ++i)
            out.push_back(named(*i));
    } else {
        for (auto i = split; i != names.begin();)
            out.push_back(named(*--i));
    }
    return out;
}

} // namespace zd::playback
