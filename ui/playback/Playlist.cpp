/*
 * Keeps file paths with a current position and a parallel vector of refusal flags, and finds a
 * file's neighbours in its folder. assign() replaces all three together; afterwards setIndex() and
 * markRefused() ignore an index outside the list. nextPlayable() reports a position without moving
 * to it, so the caller passes the result to setIndex() itself.
 */
#include "ui/playback/Playlist.h"

#include "container/NaturalOrder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace zd::playback {

void Playlist::assign(std::vector<std::string> files)
{
    m_files = std::move(files);
    m_refused.assign(m_files.size(), false);
    m_index = 0;
}

void Playlist::setIndex(int index)
{
    if (index >= 0 && index < size())
        m_index = index;
}

const std::string &Playlist::current() const
{
    // Static, so the reference returned for an empty list stays valid after the call.
    static const std::string none;
    return m_files.empty() ? none : m_files[std::size_t(m_index)];
}

void Playlist::markRefused(int index)
{
    if (index >= 0 && index < size())
        m_refused[std::size_t(index)] = true;
}

bool Playlist::refused(int index) const
{
    return index >= 0 && index < size() && m_refused[std::size_t(index)];
}

int Playlist::nextPlayable(int from, int direction) const
{
    // A start outside the list gives -1 at once, so index + 1 may be passed from the last entry.
    // The direction must not be 0, which would never get past a refused entry.
    for (int i = from; i >= 0 && i < size(); i += direction)
        if (!m_refused[std::size_t(i)])
            return i;
    return -1;
}

namespace {

bool IsRecording(const std::string &name)
{
    // A bare ".kqc" is all extension and no name, so it does not count.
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
        if (name != self && IsRecording(name) && it->is_regular_file(typeError))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), zd::container::NaturalLess);
    // The split point is where the file itself sorts, whether or not it is
    // still there.
    const auto split = std::upper_bound(names.begin(), names.end(), self, zd::container::NaturalLess);
    std::vector<std::string> out;
    const auto named = [&](const std::string &name) {
        return file.has_parent_path() ? (folder / name).string() : name;
    };
    // With a, c and d around the file b, split stands at c: +1 gives c, d and -1 gives a.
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
