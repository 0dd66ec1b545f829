/*
 * Builds the blob that the AES decoders read back, and recognises its hexadecimal form in a
 * stream. Seal writes the length field first, then passes the plaintext piece by piece through a
 * caller-supplied encrypt function, sending each result to the writer as raw bytes or as
 * hexadecimal digits. For input that may already be sealed text, FindHexText measures the span
 * between the outer blanks, and LooksLikeHexText judges that result without touching the stream
 * again.
 */
#include "SealedBlob.h"

#include "runtime/Exceptions.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace SealedBlob {

namespace {

// Through a volatile pointer, so the compiler cannot drop the stores as dead.
void Wipe(std::uint8_t *data, std::size_t size)
{
    volatile std::uint8_t *p = data;
    for (std::size_t i = 0; i < size; ++i)
        p[i] = 0;
}

} // namespace

std::size_t KeyBytes(AES::KeySize keySize)
{
    switch (keySize) {
    case AES::Key128:
        return 16;
    case AES::Key192:
        return 24;
    case AES::Key256:
        return 32;
    }
    // Reached only by a value cast from outside the enumerators.
    throw zd::Exception("Unknown key size");
}

std::string PrepareKey(const std::string &passPhrase, AES::KeySize keySize)
{
    // A short phrase keeps its zero fill and a long one is cut: for Key128, 3 characters are
    // followed by 13 zeros, and of 20 the last 4 have no effect.
    std::string key(KeyBytes(keySize), '\0');
    std::memcpy(key.data(), passPhrase.data(), std::min(passPhrase.size(), key.size()));
    return key;
}

std::array<std::uint8_t, kLengthBytes> EncodeLength(std::int64_t plainLength)
{
    std::array<std::uint8_t, kLengthBytes> field{};
    // Lowest byte first, whatever the machine's byte order: 300 becomes 2C 01 and then zeros.
    for (std::size_t i = 0; i < kLengthBytes; ++i)
        field[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(plainLength) >> (8 * i));
    return field;
}

std::int64_t DecodeLength(const std::uint8_t *bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = kLengthBytes; i-- > 0;)
        value = value << 8 | bytes[i];
    // A field with its top bit set comes out negative, so the caller has to check the range.
    return static_cast<std::int64_t>(value);
}

std::int64_t BlockBytesFor(std::int64_t plainLength)
{
    const auto block = static_cast<std::int64_t>(kBlockBytes);
    // Rounds up to whole blocks: 16 stays 16, 17 becomes 32. The max lifts 0 to one block.
    return std::max(block, (plainLength + block - 1) / block * block);
}

std::string HexEncode(const std::uint8_t *data, std::size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 15]);
    }
    return text;
}

TextSpan FindHexText(zd::Stream &source, bool stopAtNonHex)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    TextSpan span;
    std::int64_t first = -1, last = -1, blankRun = -1;
    std::string piece(AES::kPieceBytes, '\0');
    source.setPosition(0);
    for (std::int64_t at = 0;;) {
        const std::int64_t n = source.read(piece.data(), static_cast<std::int64_t>(piece.size()));
        if (n <= 0)
            break;
        for (std::int64_t i = 0; i < n; ++i, ++at) {
            const char c = piece[static_cast<std::size_t>(i)];
            if (blank(c)) {
                // A blank run is only noted here; it counts against the text once another
                // character follows. " AB " thus gives start 1 and length 2, while "A B" is not
                // hexadecimal.
                if (first >= 0 && blankRun < 0)
                    blankRun = at;
                continue;
            }
            if (first < 0)
                first = at;
            // A blank inside the text is no hexadecimal digit either.
            if (blankRun >= 0 || !std::isxdigit(static_cast<unsigned char>(c)))
                span.allHexDigits = false;
            blankRun = -1;
            last = at;
            // This early return leaves start and length at their defaults, so only allHexDigits
            // means anything then.
            if (!span.allHexDigits && stopAtNonHex)
                return span;
        }
    }
    if (first >= 0) {
        span.start = first;
        span.length = last - first + 1;
    }
    return span;
}

bool LooksLikeHexText(const TextSpan &span)
{
    // Two digits make one byte, so an odd length cannot be a whole blob.
    return span.allHexDigits && span.length >= 2 * SealedSize(0) && span.length % 2 == 0;
}

void Seal(zd::Stream &source, std::int64_t plainLength, const EncryptBlocks &encrypt, bool hex,
          const AES::PieceWriter &write)
{
    if (plainLength < 0 || plainLength > kMaxPlainLength)
        throw zd::Exception("a protected resource stays below 2 GiB");
    const auto out = [&](const std::uint8_t *data, std::size_t size) {
        if (!hex) {
            write(reinterpret_cast<const char *>(data), size);
            return;
        }
        const std::string text = HexEncode(data, size);
        write(text.data(), text.size());
    };
    const auto length = EncodeLength(plainLength);
    out(length.data(), length.size());

    // At least one block, even for nothing, and the fill bytes zero.
    std::int64_t remaining = plainLength;
    std::vector<std::uint8_t> plain(AES::kPieceBytes);
    std::vector<std::uint8_t> sealed(AES::kPieceBytes);
    do {
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(remaining, AES::kPieceBytes));
        source.readBuffer(plain.data(), static_cast<std::int64_t>(take));
        remaining -= static_cast<std::int64_t>(take);
        const auto blocks = static_cast<std::size_t>(BlockBytesFor(static_cast<std::int64_t>(take)));
        // The buffer is reused, so without this fill the last block would carry plaintext of the
        // piece before. Only the last piece can need it, as kPieceBytes is a multiple of the block
        // size: 1048577 bytes give one full piece, then 1 byte and 15 zeros.
        std::fill(plain.begin() + static_cast<std::ptrdiff_t>(take), plain.begin() + static_cast<std::ptrdiff_t>(blocks),
                  0);
        encrypt(plain.data(), blocks, sealed.data());
        out(sealed.data(), blocks);
    } while (remaining > 0);
    // The plaintext is protected data: it does not linger in freed memory.
    Wipe(plain.data(), plain.size());
}

} // namespace SealedBlob
