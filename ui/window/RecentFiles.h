#pragma once
// The files opened last, for the context menu's Open recent: newest first, each
// once, at most ten. The list belongs to the user, in the user's own settings
// ([recent]), so every window of that user shares it.

#include <cstddef>
#include <string>
#include <vector>

namespace zd::ui {

inline constexpr std::size_t kRecentFileCount = 10;

// Whether the settings can hold path as it is: a short string (at most 255
// bytes) of the locale's text on one line.
bool RecentFileStorable(const std::string &path);

// The user's list as stored; empty and repeated entries are passed over.
std::vector<std::string> ReadRecentFiles();
// Puts an opened file first, by its absolute path. A path the settings cannot
// hold is not remembered. Throws zd::EIniFileException when the user's
// settings cannot be written.
void RememberRecentFile(const std::string &path);
// Drops path from the list when no file is there any more; true when it did.
bool ForgetMissingRecentFile(const std::string &path);

} // namespace zd::ui
