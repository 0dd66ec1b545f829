#pragma once
// The files that play one after another: what was named on the command line,
// dropped together or handed over by the desktop. One file opened on its own is
// a list of one; for it, next and previous walk the other recordings of its
// folder instead (FolderNeighbours).
//
// An entry that could not be opened is remembered as refused, so that the list
// passes over it from then on without naming it again.

#include <string>
#include <vector>

namespace zd::playback {

class Playlist {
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

private:
    std::vector<std::string> m_files;
    std::vector<bool> m_refused;
    int m_index = 0;
};

// The other recordings of path's folder (files whose name ends in ".kqc", in
// any letter case) after it (direction +1) or before it (-1), nearest first,
// in natural name order. Empty when the folder cannot be read.
std::vector<std::string> FolderNeighbours(const std::string &path, int direction);

} // namespace zd::playback
