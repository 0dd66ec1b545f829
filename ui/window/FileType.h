#pragma once
// Registers the player as the opener of .kqc files the freedesktop.org way,
// for the current user:
// - a MIME package for application/x-kqc (glob *.kqc, magic "KQCAM" at
//   offset 0) in $XDG_DATA_HOME/mime/packages/zoduduzo.xml;
// - a desktop entry $XDG_DATA_HOME/applications/zoduduzo.desktop whose Exec
//   line runs this very program file with the opened file as its one argument;
// - the entry as the type's default in $XDG_CONFIG_HOME/mimeapps.list, every
//   other line of that file kept.
// Checked at every start and written wherever it differs, so a moved program
// or another program's claim is put right at once; a file already in place is
// left alone. The desktop's caches are refreshed by the standard tools, only
// for what was written, started detached so that start-up never waits.

#include <QString>

namespace zd::ui {

inline constexpr const char *kKqcMimeType = "application/x-kqc";
inline constexpr const char *kDesktopId = "zoduduzo.desktop";

// The program path as the first word of an Exec line: always in double quotes,
// with '"', '`', '$' and '\' escaped inside them, then the string escapes of
// desktop entry values applied (so a backslash becomes four), and '%' doubled
// so that it is no field code.
QString DesktopExecProgram(const QString &programPath);

// The contents of the desktop entry and of the MIME package.
QString DesktopEntryText(const QString &programPath);
QString MimePackageText();

// mimeapps.list with application/x-kqc set to desktopId under
// [Default Applications]; every other line stays as it was.
QString SetDefaultApplication(const QString &mimeAppsList, const QString &mimeType, const QString &desktopId);

// Writes the files that differ (and starts the cache tools for them when
// refreshCaches).
// Returns false when any file could not be written; never throws.
bool RegisterKqcFileType(const QString &programPath, bool refreshCaches = true);

// Tests turn the cache tools off so that no process outlives them.
void SetCacheRefreshEnabled(bool enabled);

} // namespace zd::ui
