#pragma once
// The sealed blob, the one stored form of protected data: its layout, its
// hexadecimal text form and the way a pass phrase becomes its key. The
// decoders (AES.h) read it by these rules and the tool that seals resources
// writes it by them, so the two cannot drift apart.
//
// Layout: PlainLength as an 8-byte little-endian signed integer, then n >= 1
// AES blocks, each encrypted on its own (ECB). Decrypted, the blocks hold the
// plaintext and then fill bytes up to the next multiple of 16; a sealer writes
// the fill as zeros. The text form writes every byte as two hexadecimal
// digits, high digit first, with nothing else.
//
// Key: the pass phrase's bytes as they are, copied into a zeroed key of 16, 24
// or 32 bytes; a shorter phrase leaves the tail zero, a longer one is cut.
//
// The system itself only decrypts, so sealing takes the block cipher from its
// caller: the player's library carries no encryption of its own.

#include "crypto/AES.h"
#include "runtime/Streams.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace SealedBlob {

inline constexpr std::size_t kLengthBytes = 8;
inline constexpr std::size_t kBlockBytes = 16;

// The decoders decrypt a blob's blocks as one span counted in 32 bits, so a
// blob's blocks, and so its plaintext, stay below 2 GiB.
inline constexpr std::int64_t kMaxBlockBytes = 0x7FFFFFF0;
inline constexpr std::int64_t kMaxPlainLength = kMaxBlockBytes;

std::size_t KeyBytes(AES::KeySize keySize);
// The key a pass phrase makes for keySize. The caller should wipe it after use.
std::string PrepareKey(const std::string &passPhrase, AES::KeySize keySize);

std::array<std::uint8_t, kLengthBytes> EncodeLength(std::int64_t plainLength);
std::int64_t DecodeLength(const std::uint8_t *bytes);

// The cipher blocks a plaintext of plainLength bytes takes (whole blocks, at
// least one, even for nothing), and the whole blob.
std::int64_t BlockBytesFor(std::int64_t plainLength);
inline std::int64_t SealedSize(std::int64_t plainLength)
{
    return static_cast<std::int64_t>(kLengthBytes) + BlockBytesFor(plainLength);
}

// The text form of bytes: two upper-case hexadecimal digits each.
std::string HexEncode(const std::uint8_t *data, std::size_t size);

// Where the text form sits in a file: without the line end or the blanks a
// text file usually carries around it.
struct TextSpan {
    std::int64_t start = 0;
    std::int64_t length = 0;
    bool allHexDigits = true; // between start and its end, as far as it was read
};

// Reads source from its start, in pieces. With stopAtNonHex, reading ends at
// the first character that rules the text form out, so a sealed file is told
// from a text after a piece or two.
TextSpan FindHexText(zd::Stream &source, bool stopAtNonHex);

// Whether a span holds the text form rather than a sealed file: a sealed file
// starts with a length whose high bytes are zero, so it is never made of
// hexadecimal digits alone, and a text holds at least a length and one block.
bool LooksLikeHexText(const TextSpan &span);

// Encrypts size bytes (whole blocks) from plain into sealed, block by block
// under the blob's key.
using EncryptBlocks = std::function<void(const std::uint8_t *plain, std::size_t size, std::uint8_t *sealed)>;

// Seals the plainLength bytes that follow source's position: hands the blob,
// or its text form with hex, to write in pieces of at most a few MiB, so
// memory stays bounded whatever the size. Raises zd::Exception for a
// plaintext beyond kMaxPlainLength before anything is written; read errors
// and errors of encrypt or write pass through as they are.
void Seal(zd::Stream &source, std::int64_t plainLength, const EncryptBlocks &encrypt, bool hex,
          const AES::PieceWriter &write);

} // namespace SealedBlob
