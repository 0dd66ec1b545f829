#include "ui/window/RecentFiles.h"

#include "runtime/ShortString.h"
#include "settings/inifunc.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace zd::ui {

namespace {

// The paths stay in their slots (file1..file10) and "order" names the slots
// newest first ("3 1 2"), so that a file opened costs at most two writes of
// the settings file, each a whole safe replacement, instead of a shift of
// all ten.
constexpr const char *kSection = "recent";
constexpr const char *kOrderKey = "order";

std::string SlotKey(std::size_t slot)
{
    return "file" + std::to_string(slot + 1);
}

struct Stored {
    std::vector<std::string> slots;    // kRecentFileCount of them, "" when free
    std::vector<std::size_t> order;    // slots in use, newest first, each path once
};

Stored ReadStored()
{
    Stored stored;
    for (std::size_t i = 0; i < kRecentFileCount; ++i)
        stored.slots.push_back(inifunc::ReadUserString(kSection, SlotKey(i), ""));
    const auto take = [&stored](std::size_t slot) {
        if (slot >= kRecentFileCount || stored.slots[slot].empty())
            return;
        for (const std::size_t taken : stored.order)
            if (taken == slot || stored.slots[taken] == stored.slots[slot])
                return;
        stored.order.push_back(slot);
    };
    // The order as written, then whatever a hand edit left out of it.
    const std::string order = inifunc::ReadUserString(kSection, kOrderKey, "");
    std::size_t at = 0;
    while (at < order.size()) {
        const std::size_t end = std::min(order.find(' ', at), order.size());
        const std::string number = order.substr(at, end - at);
        if (!number.empty() && number.size() <= 2 &&
            std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            take(std::size_t(std::stoi(number)) - 1);
        at = end + 1;
    }
    for (std::size_t i = 0; i < kRecentFileCount; ++i)
        take(i);
    return stored;
}

std::vector<std::string> ListOf(const Stored &stored)
{
    std::vector<std::string> list;
    for (const std::size_t slot : stored.order)
        list.push_back(stored.slots[slot]);
    return list;
}

void WriteOrder(const std::vector<std::size_t> &order)
{
    std::string text;
    for (const std::size_t slot : order)
        text += (text.empty() ? "" : " ") + std::to_string(slot + 1);
    inifunc::WriteUserString(kSection, kOrderKey, text);
}

} // namespace

bool RecentFileStorable(const std::string &path)
{
    if (path.empty() || path.size() > zd::kShortStringMax || path.find_first_of("\r\n") != std::string::npos)
        return false;
    const std::optional<std::string> back = zd::ToLocal8Bit(zd::FromLocal8Bit(path));
    return back && *back == path;
}

std::vector<std::string> ReadRecentFiles()
{
    return ListOf(ReadStored());
}

void RememberRecentFile(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::string full = error ? path : absolute.lexically_normal().string();
    if (!RecentFileStorable(full))
        return;
    Stored stored = ReadStored();
    const std::vector<std::string> list = ListOf(stored);
    const auto known = std::find(list.begin(), list.end(), full);
    std::size_t slot;
    if (known != list.end()) {
        slot = stored.order[std::size_t(known - list.begin())];
        if (known == list.begin())
            return;
    } else {
        // A slot outside the order (free, or a repeat left by a hand edit),
        // else the oldest file's.
        slot = stored.order.empty() ? 0 : stored.order.back();
        for (std::size_t i = 0; i < kRecentFileCount; ++i)
            if (std::find(stored.order.begin(), stored.order.end(), i) == stored.order.end()) {
                slot = i;
                break;
            }
        inifunc::WriteUserString(kSection, SlotKey(slot), full);
    }
    std::vector<std::size_t> order = stored.order;
    order.erase(std::remove(order.begin(), order.end(), slot), order.end());
    order.insert(order.begin(), slot);
    if (order.size() > kRecentFileCount)
        order.resize(kRecentFileCount);
    WriteOrder(order);
}

bool ForgetMissingRecentFile(const std::string &path)
{
    std::error_code error;
    if (std::filesystem::exists(path, error) || error)
        return false;
    Stored stored = ReadStored();
    const std::vector<std::string> list = ListOf(stored);
    const auto known = std::find(list.begin(), list.end(), path);
    if (known == list.end())
        return false;
    const std::size_t slot = stored.order[std::size_t(known - list.begin())];
    inifunc::WriteUserString(kSection, SlotKey(slot), "");
    std::vector<std::size_t> order = stored.order;
    order.erase(std::remove(order.begin(), order.end(), slot), order.end());
    WriteOrder(order);
    return true;
}

} // namespace zd::ui
