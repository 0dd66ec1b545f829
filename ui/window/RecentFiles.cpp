#include "ui/window/RecentFiles.h"

#include "runtime/ShortString.h"
#include "settings/inifunc.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace zd::ui {

namespace {

constexpr const char *kSection = "recent";

std::string SlotKey(std::size_t index)
{
    return "file" + std::to_string(index + 1);
}

// Only the slots that change are written: opening the newest file again
// writes nothing.
void WriteRecentFiles(const std::vector<std::string> &before, const std::vector<std::string> &after)
{
    for (std::size_t i = 0; i < kRecentFileCount; ++i) {
        const std::string old = i < before.size() ? before[i] : std::string();
        const std::string now = i < after.size() ? after[i] : std::string();
        if (old != now)
            inifunc::WriteUserString(kSection, SlotKey(i), now);
    }
}

// The slots as they are in the file, blanks included, so that a write knows
// which ones differ.
std::vector<std::string> ReadSlots()
{
    std::vector<std::string> slots;
    for (std::size_t i = 0; i < kRecentFileCount; ++i)
        slots.push_back(inifunc::ReadUserString(kSection, SlotKey(i), ""));
    return slots;
}

std::vector<std::string> Tidy(const std::vector<std::string> &slots)
{
    std::vector<std::string> list;
    for (const std::string &path : slots)
        if (!path.empty() && std::find(list.begin(), list.end(), path) == list.end())
            list.push_back(path);
    return list;
}

} // namespace

std::vector<std::string> WithRecentFile(std::vector<std::string> list, const std::string &path)
{
    list = WithoutRecentFile(std::move(list), path);
    list.insert(list.begin(), path);
    if (list.size() > kRecentFileCount)
        list.resize(kRecentFileCount);
    return list;
}

std::vector<std::string> WithoutRecentFile(std::vector<std::string> list, const std::string &path)
{
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    return list;
}

bool RecentFileStorable(const std::string &path)
{
    if (path.empty() || path.size() > zd::kShortStringMax || path.find_first_of("\r\n") != std::string::npos)
        return false;
    const std::optional<std::string> back = zd::ToLocal8Bit(zd::FromLocal8Bit(path));
    return back && *back == path;
}

std::vector<std::string> ReadRecentFiles()
{
    return Tidy(ReadSlots());
}

void RememberRecentFile(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::string full = error ? path : absolute.lexically_normal().string();
    if (!RecentFileStorable(full))
        return;
    const std::vector<std::string> slots = ReadSlots();
    WriteRecentFiles(slots, WithRecentFile(Tidy(slots), full));
}

bool ForgetMissingRecentFile(const std::string &path)
{
    std::error_code error;
    if (std::filesystem::exists(path, error) || error)
        return false;
    const std::vector<std::string> slots = ReadSlots();
    const std::vector<std::string> list = Tidy(slots);
    if (std::find(list.begin(), list.end(), path) == list.end())
        return false;
    WriteRecentFiles(slots, WithoutRecentFile(list, path));
    return true;
}

} // namespace zd::ui
