/*
 * Reads and writes values of an INI file by opening it anew in each call, so the object holds
 * nothing but the path. A read starts from defaults and lets one scan overwrite the ones it finds.
 * A write scans the original for a plan, streams the old bytes and the change into an OutputFile,
 * and commits as the last step.
 */
#include "settings/IniFile.h"

#include "runtime/Exceptions.h"
#include "runtime/OutputFile.h"
#include "runtime/ShortString.h"
#include "settings/IniFileIo.h"
#include "settings/IniPlanners.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

using namespace ini;

IniFile::IniFile(std::string path) : m_path(std::move(path)) {}

std::u16string IniFile::readString(std::u16string_view section, std::u16string_view key,
                                   std::u16string_view defaultValue) const
{
    return std::move(readStrings(section, {&key, 1}, defaultValue).front());
}

std::vector<std::u16string> IniFile::readStrings(std::u16string_view section, std::span<const std::u16string_view> keys,
                                                 std::u16string_view defaultValue) const
{
    // Filled with the default up front, so each early return below already hands back one answer
    // per key.
    std::vector<std::u16string> results(keys.size(), AsBufferReads(defaultValue));
    const std::string wantedSection = CallerName(section);
    if (wantedSection.size() > kMaxNameBytes)
        return results;
    std::vector<std::string> wantedKeys;
    std::vector<bool> found(keys.size(), false);
    std::size_t missing = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        wantedKeys.push_back(CallerName(keys[i]));
        // A name no line can hold keeps its default without being looked for.
        if (wantedKeys.back().size() > kMaxNameBytes)
            found[i] = true;
        else
            ++missing;
    }
    if (missing == 0)
        return results;
    Fd fd(OpenRegularForReading(m_path));
    if (!fd)
        return results;
    std::vector<std::string> values(keys.size());
    // A read error gives the default for every key, even for those found before it.
    if (!PlanRead(fd.get(), wantedSection, wantedKeys, values, found))
        return results;
    // found is also true for the overlong names marked above; the size test keeps their default
    // from being replaced by an empty value.
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (found[i] && wantedKeys[i].size() <= kMaxNameBytes)
            results[i] = AsBufferReads(Utf8ToUtf16(values[i]));
    return results;
}

bool IniFile::writeString(std::u16string_view section, std::u16string_view key, std::u16string_view value) const
{
    const std::string sectionName = CallerName(section);
    const std::string keyName = CallerName(key);
    if (!ValidSectionName(sectionName) || !ValidKeyName(keyName))
        return false;
    try {
        // A link is followed so that it survives the rename; the file replaced
        // passes on its permissions and, where allowed, its owner.
        OutputFile out(m_path, {.followLink = true, .keepAttributes = true});
        const std::string &target = out.target();

        // A failed open leaves its reason in errno, which is tested below: ENOENT means the file
        // is to be created, anything else refuses the write.
        Fd source(OpenRegularForReading(target));
        if (source) {
            // The rename would replace a file whatever its permissions say;
            // a file its owner made read-only must stay as it is.
            struct stat original{};
            // AT_EACCESS asks for the effective user, the one an ordinary open for writing would
            // be judged by.
            if (::fstat(source.get(), &original) != 0 ||
                ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 ||
                static_cast<std::uint64_t>(original.st_size) > kMaxScanBytes)
                return false;
        } else if (errno != ENOENT) {
            return false;
        }

        // Without a source the plan keeps its defaults, and WriteContents builds a new file when
        // it gets the descriptor -1.
        WritePlan plan;
        if (source && !PlanWrite(source.get(), sectionName, keyName, plan))
            return false;
        if (!WriteContents(source.get(), plan, sectionName, keyName, EncodeValue(value), out))
            return false;
        out.commit();
        return true;
    } catch (const Exception &) {
        return false;
    }
}

} // namespace zd
