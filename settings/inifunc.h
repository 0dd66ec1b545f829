#pragma once
// The settings store: config.ini in one folder, BasePath. Every call opens and
// releases the file on its own, so a value written is seen by the next read.
// Values cross this interface as short strings (at most 255 bytes of the
// locale's 8-bit text); inside, names and values are wide text handed to the
// INI layer (settings/IniFile.h), which states the file syntax and its bounds.
// GUI thread only: BasePath is one process-wide value without a lock.

#include "runtime/Exceptions.h"

#include <optional>
#include <string>

namespace zd {

// A write to config.ini that could not be done: "Unable to write to <path>".
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

} // namespace zd

namespace inifunc {

// An installed copy never writes its program folder, not even when run by the
// superuser: its settings go to the user's own file,
// $XDG_CONFIG_HOME/zoduduzo/config.ini ($HOME/.config when the variable is
// unset or not absolute), which is then also read first, and a key it lacks is
// read from the program folder's file, the shipped defaults. A copy is taken as
// installed when the install step's marker (kInstalledMarker) lies in the
// program folder, or when the folder exists but it, or its config.ini, cannot
// be written. A build tree or an unpacked folder has no marker: there the
// program folder's config.ini is used alone.

// The program folder: where config.ini, lang/ and background/ lie beside the
// program. One process-wide value, kept here alone: the main window sets it to
// the program's own folder unless a test has pointed it at one of its own, and
// the windows read lang/ and background/ from it. No separator is added later, so the caller
// passes a folder path ending in '/'.
void SetBasePath(const std::string &path);
// The folder cut to 255 bytes: config.ini's folder.
const std::string &BasePath();
// The folder whole, as set.
const std::string &ProgramFolder();

// BasePath + "config.ini".
std::string SettingsFilePath();

// The file an install lays beside the program, and nothing else does.
inline constexpr const char *kInstalledMarker = "installed";

// The user's own settings file (see above), and whether the program folder's
// file is the one written to: false for an installed copy (see above).
std::string UserSettingsFilePath();
bool ProgramSettingsWritable();
// Tests stand in for a folder that cannot be written (the superuser may write
// anywhere): true or false decides, nullopt asks the file system again.
void SetProgramSettingsWritableForTests(std::optional<bool> writable);

// The value of key in section, or defaultValue when the file, the section or
// the key is missing. The arguments are cut to 255 bytes and converted from
// the locale's 8-bit text; the result is the value's first 255 UTF-16 code
// units in the locale's 8-bit text, cut to 255 bytes (a cut that may split a
// multi-byte character), and empty when it cannot be converted.
std::string ReadIniString(const std::string &section, const std::string &key, const std::string &defaultValue);

// Stores value under key in section, creating the file, the section and the
// key as needed; an empty value keeps the key with an empty value.
// Throws zd::EIniFileException "Unable to write to <path>" naming the file
// that could not be written; the file is then left as it was.
void WriteIniString(const std::string &section, const std::string &key, const std::string &value);

// Preferences that belong to the user alone (the extras' keep aspect, dialog
// size and folder): always in the user's own file, under the same rules.
std::string ReadUserString(const std::string &section, const std::string &key, const std::string &defaultValue);
void WriteUserString(const std::string &section, const std::string &key, const std::string &value);

} // namespace inifunc
