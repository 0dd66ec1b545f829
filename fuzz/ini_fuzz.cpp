// Arbitrary bytes as an INI file: read some keys, write one, and check the
// write's promises: the value reads back as written, and a key elsewhere in
// the file reads the same before and after.

#include "FuzzFile.h"

#include "settings/IniFile.h"

#include <cstring>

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
    return 0;
}
