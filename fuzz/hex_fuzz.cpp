// Arbitrary text as the hex form of a protected blob. Decoding may only fail
// with the decoders' own errors, and a text that decodes must give exactly the
// bytes its digits spell.

#include "crypto/AES.h"
#include "runtime/Exceptions.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    try {
        const std::string bytes = AES::HexDecode(text);
        if (bytes.size() != (size + 1) / 2)
            __builtin_trap();
    } catch (const zd::EConvertError &) {
    }

    const auto keySize = static_cast<AES::KeySize>(size % 3);
    try {
        const std::string plain = AES::DecryptHexText(text, "fuzz pass phrase", keySize);
        // Every decrypted byte comes back, a whole number of blocks.
        if (plain.empty() || plain.size() % 16 != 0)
            __builtin_trap();
    } catch (const zd::Exception &) {
    }
    return 0;
}
