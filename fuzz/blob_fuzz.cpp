// Arbitrary bytes as a protected blob file, decrypted into a stream that
// already holds data at a position, as a caller's stream may. On success the
// plaintext must be exactly the blob's stated length and lie where the stream
// stood; on failure only "Decrypt stream error." may come out.

#include "crypto/AES.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    zd::StringStream source(std::string(reinterpret_cast<const char *>(data), size));
    source.seek(0, zd::SeekOrigin::End); // the decoder rewinds it itself

    zd::MemoryStream dest;
    dest.writeBuffer("prefix", 6);
    const auto keySize = static_cast<AES::KeySize>(size % 3);
    try {
        AES::DecryptBlobStream(source, "fuzz pass phrase", &dest, keySize);
        std::int64_t plainLength = 0;
        std::memcpy(&plainLength, data, sizeof plainLength);
        if (dest.position() != 6 || dest.size() != 6 + plainLength || plainLength > static_cast<std::int64_t>(size) - 8)
            __builtin_trap();
        if (std::memcmp(dest.data(), "prefix", 6) != 0)
            __builtin_trap();
    } catch (const zd::Exception &e) {
        if (e.message() != "Decrypt stream error.")
            __builtin_trap();
    }
    return 0;
}
