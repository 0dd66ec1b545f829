#include "inifunc.h"

#include "IniFile.h"
#include "runtime/ShortString.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace inifunc {
namespace {

// The folder as set, whole, and as config.ini's path is made from it.
struct Folder {
    std::string whole;
    std::string cut;
};

Folder &programFolder()
{
    static Folder folder;
    return folder;
}

std::u16string wide(const std::string &shortString) { return zd::FromLocal8Bit(zd::ShortString(shortString)); }

} // namespace

void SetBasePath(const std::string &path) { programFolder() = {path, zd::ShortString(path)}; }

const std::string &BasePath() { return programFolder().cut; }

const std::string &ProgramFolder() { return programFolder().whole; }

std::string SettingsFilePath() { return BasePath() + "config.ini"; }

std::string UserSettingsFilePath()
{
    const char *config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config && config[0] == '/') {
        folder = config;
    } else {
        const char *home = std::getenv("HOME");
        folder = std::string(home ? home : "") + "/.config";
    }
    return folder + "/zoduduzo/config.ini";
}

namespace {
std::optional<bool> g_writableForTests;
}

void SetProgramSettingsWritableForTests(std::optional<bool> writable) { g_writableForTests = writable; }

bool ProgramSettingsWritable()
{
    if (g_writableForTests)
        return *g_writableForTests;
    const std::string file = SettingsFilePath();
    // The marker decides first: the superuser may write anywhere, so a
    // writable folder proves nothing, and the package's own files must stay
    // as the package laid them.
    const std::string folder = BasePath().empty() ? std::string(".") : BasePath();
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::path(folder) / kInstalledMarker, error))
        return false;
    // Otherwise only an existing program folder that refuses writes hands the
    // settings to the user's file; a folder that is not there at all fails a
    // write as it always did. A write replaces the file through a temporary
    // one beside it, so the folder must be writable too.
    if (!std::filesystem::is_directory(std::filesystem::path(folder), error))
        return true;
    if (::access(folder.c_str(), W_OK) != 0)
        return false;
    return ::access(file.c_str(), F_OK) != 0 || ::access(file.c_str(), W_OK) == 0;
}

namespace {

std::string readFrom(const std::string &path, const std::string &section, const std::string &key,
                     const std::u16string &fallback)
{
    return zd::ShortStringFromWide(zd::IniFile(path).readString(wide(section), wide(key), fallback));
}

void writeTo(const std::string &path, const std::string &section, const std::string &key, const std::string &value,
             bool makeFolder)
{
    if (makeFolder) {
        std::error_code ignored; // a folder that cannot be made fails the write below
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    }
    const zd::IniFile ini(path);
    if (!ini.writeString(wide(section), wide(key), wide(value)))
        throw zd::EIniFileException("Unable to write to " + ini.path());
}

} // namespace

std::string ReadIniString(const std::string &section, const std::string &key, const std::string &defaultValue)
{
    if (ProgramSettingsWritable())
        return readFrom(SettingsFilePath(), section, key, wide(defaultValue));
    // The user's file first; what it lacks, the program folder's file gives.
    const std::u16string fromProgram =
        zd::IniFile(SettingsFilePath()).readString(wide(section), wide(key), wide(defaultValue));
    return readFrom(UserSettingsFilePath(), section, key, fromProgram);
}

void WriteIniString(const std::string &section, const std::string &key, const std::string &value)
{
    if (ProgramSettingsWritable())
        writeTo(SettingsFilePath(), section, key, value, false);
    else
        writeTo(UserSettingsFilePath(), section, key, value, true);
}

std::string ReadUserString(const std::string &section, const std::string &key, const std::string &defaultValue)
{
    return readFrom(UserSettingsFilePath(), section, key, wide(defaultValue));
}

void WriteUserString(const std::string &section, const std::string &key, const std::string &value)
{
    writeTo(UserSettingsFilePath(), section, key, value, true);
}

} // namespace inifunc
