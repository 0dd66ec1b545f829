#include "inifunc.h"

#include "IniFile.h"
#include "runtime/ShortString.h"

namespace inifunc {
namespace {

std::string &basePath()
{
    static std::string path;
    return path;
}

std::u16string wide(const std::string &shortString) { return zd::FromLocal8Bit(zd::ShortString(shortString)); }

} // namespace

void SetBasePath(const std::string &path) { basePath() = zd::ShortString(path); }

const std::string &BasePath() { return basePath(); }

std::string SettingsFilePath() { return basePath() + "config.ini"; }

std::string ReadIniString(const std::string &section, const std::string &key, const std::string &defaultValue)
{
    const zd::IniFile ini(SettingsFilePath());
    return zd::ShortStringFromWide(ini.readString(wide(section), wide(key), wide(defaultValue)));
}

void WriteIniString(const std::string &section, const std::string &key, const std::string &value)
{
    const zd::IniFile ini(SettingsFilePath());
    if (!ini.writeString(wide(section), wide(key), wide(value)))
        throw zd::EIniFileException("Unable to write to " + ini.path());
}

} // namespace inifunc
