// Arbitrary bytes as an INI file: read some keys, write one, and check the
// write's promises: the value reads back as written, and a key elsewhere in
// the file reads the same before and after.
//
// Then the scan bound: the same bytes placed so that the bound falls inside
// them, behind a hole of zeros, must read exactly as a file that holds only
// their lines that end within the bound, and must refuse a write.

#include "FuzzFile.h"

#include "settings/IniFile.h"

#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Each check reads megabytes of the hole, a second under the sanitizers, so
// only inputs that start with "bound:" take it (a seed does; the fuzzer keeps
// the prefix through most of its mutations). The byte after the prefix says
// where the bound falls in the rest.
void checkBound(const std::uint8_t *data, std::size_t size)
{
    constexpr char kPrefix[] = "bound:";
    constexpr std::size_t kPrefixBytes = sizeof kPrefix - 1;
    if (size < kPrefixBytes + 2 || std::memcmp(data, kPrefix, kPrefixBytes) != 0)
        return;
    const std::uint8_t where = data[kPrefixBytes];
    data += kPrefixBytes + 1;
    size -= kPrefixBytes + 1;
    // The hole ends in a line feed so the zeros form a line of their own and
    // the input's first line starts clean. The bound falls after `inside`
    // bytes of the input.
    const std::size_t inside = where % size;
    const std::uint64_t start = zd::IniFile::kMaxScanBytes - inside;
    // One scratch name per process: the others are made from it.
    const std::string path = zdfuzz::ScratchPath("ini") + ".bound";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::pwrite(fd, "\n", 1, static_cast<off_t>(start - 1)) != 1 ||
        ::pwrite(fd, data, size, static_cast<off_t>(start)) != static_cast<ssize_t>(size))
        __builtin_trap();
    ::close(fd);

    // What the scan sees: the lines that end within the bound.
    std::string seen(reinterpret_cast<const char *>(data), inside);
    seen.erase(seen.rfind('\n') == std::string::npos ? 0 : seen.rfind('\n') + 1);
    const std::string expectedPath = zdfuzz::ScratchPath("ini") + ".seen";
    zdfuzz::WriteFile(expectedPath, reinterpret_cast<const std::uint8_t *>(("\n" + seen).data()), seen.size() + 1);

    const zd::IniFile bounded(path), expected(expectedPath);
    for (const auto &[section, key] : {std::pair{u"language", u"name"}, std::pair{u"player", u"Open.Caption"}}) {
        if (bounded.readString(section, key, u"-") != expected.readString(section, key, u"-"))
            __builtin_trap();
    }
    // The file is longer than the bound: no write may touch it.
    if (bounded.writeString(u"language", u"name", u"x"))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string &path = zdfuzz::ScratchPath("ini");
    zdfuzz::WriteFile(path, data, size);
    const zd::IniFile ini(path);

    const std::u16string otherBefore = ini.readString(u"system", u"url", u"-");
    ini.readString(u"player", u"btnPlay_play.Caption", u"");
    ini.readString(u"language", u"name", u"english.ini");

    // The value to write comes from the input's last bytes so the fuzzer can
    // steer it, but stays free of what a value cannot hold (NUL, line breaks).
    std::u16string value;
    for (std::size_t i = size > 24 ? size - 24 : 0; i < size; ++i) {
        const char16_t c = data[i];
        if (c >= 0x20 && c < 0x7F)
            value.push_back(c);
    }
    if (ini.writeString(u"language", u"name", value)) {
        if (ini.readString(u"language", u"name", u"<missing>") != value)
            __builtin_trap();
        if (ini.readString(u"system", u"url", u"-") != otherBefore)
            __builtin_trap();
    }
    checkBound(data, size);
    return 0;
}
