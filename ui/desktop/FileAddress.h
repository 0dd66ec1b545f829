#pragma once
// Files by address: the desktop hands a player "file:///home/me/a%20clip.kqc"
// (a desktop entry's %U, MPRIS OpenUri) where a shell hands it a path. Both
// name the same file; this turns an address into the path's bytes, so that a
// name that is not valid text in the locale survives the trip.

#include <string>
#include <string_view>

namespace zd::desktop {

struct LocalFile {
    std::string path;   // the file's path, bytes as the file system has them
    std::string error;  // why the argument names no local file; empty when it does
};

// True when `argument` is written as a file address (its scheme is "file:",
// in any case); anything else is a path.
bool IsFileAddress(std::string_view argument);

// A path stands as it is. A file address gives its path with every %XX escape
// decoded; "file:///p", "file://localhost/p" and "file:/p" all name /p, and a
// query or fragment after the path ("?...", "#...") is no part of it.
// Refused, with the reason in error: an address that names another machine,
// holds a broken escape or an escaped zero byte, or has no absolute path.
LocalFile LocalPathOf(std::string_view argument);

} // namespace zd::desktop
