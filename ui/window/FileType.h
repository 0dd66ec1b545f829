#pragma once
// Registers the player as the opener of .kqc files the freedesktop.org way,
// for the current user, when no installed copy of this program does that for
// the whole system already:
// - a MIME package for application/x-kqc (glob *.kqc, magic "KQCAM" at
//   offset 0) in $XDG_DATA_HOME/mime/packages/zoduduzo.xml;
// - a desktop entry $XDG_DATA_HOME/applications/zoduduzo.desktop whose Exec
//   line runs this very program file with the opened files as its arguments
//   and whose TryExec names it, so that the entry vanishes from menus and
//   "open with" lists once the program is gone;
// - in $XDG_CONFIG_HOME/mimeapps.list, the entry as the type's default when
//   the user has chosen none, or else as an added association beside the
//   user's choice, which is never replaced; every other line of that file kept.
// A program that a system desktop entry already names (the package is
// installed, and this is its program) writes nothing into the home at all.
// Checked at every start and written wherever it differs, so a moved program
// is put right at once; a file already in place is left alone. The desktop's
// caches are refreshed by the standard tools, only for what was written,
// started detached so that start-up never waits.

#include <QString>

namespace zd::ui {

inline constexpr const char *kKqcMimeType = "application/x-kqc";
inline constexpr const char *kDesktopId = "zoduduzo.desktop";

// The program path as the first word of an Exec line: always in double quotes,
// with '"', '`', '$' and '\' escaped inside them, then the string escapes of
// desktop entry values applied (so a backslash becomes four), and '%' doubled
// so that it is no field code.
QString DesktopExecProgram(const QString &programPath);

// The contents of the desktop entry (Exec and TryExec naming programPath) and
// of the MIME package.
QString DesktopEntryText(const QString &programPath);
QString MimePackageText();

// mimeapps.list with desktopId associated with mimeType, as far as the user's
// own choices allow:
// - a default for the type that lists desktopId, or a removed association
//   that lists it (the user turned it down): unchanged;
// - no default for the type (or an empty one): desktopId becomes the default
//   under [Default Applications];
// - another default: the user's choice stays, and desktopId is appended to the
//   type's list under [Added Associations] unless it is there already.
// Every other line stays as it was.
QString AssociateInMimeApps(const QString &mimeAppsList, const QString &mimeType, const QString &desktopId);

// Whether the desktop entry of this program's id in the system's data folders
// ($XDG_DATA_DIRS; the first that holds one, as the desktop picks it) runs
// programPath itself: the Exec line's program, taken from the PATH (or the bin
// folder beside the data folder) when it is a bare name, is the same file once
// links are resolved.
bool InstalledSystemWide(const QString &programPath);

// Writes the files that differ (and starts the cache tools for them when
// refreshCaches); writes nothing when InstalledSystemWide(programPath).
// Returns false when any file could not be written; never throws.
bool RegisterKqcFileType(const QString &programPath, bool refreshCaches = true);

// Tests turn the cache tools off so that no process outlives them.
void SetCacheRefreshEnabled(bool enabled);

} // namespace zd::ui
