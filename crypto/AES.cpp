/*
 * Decrypts blobs that consist of a length field followed by AES blocks in ECB mode, given as raw
 * bytes or as hex text. Each form can be decrypted in one go or piece by piece through a writer,
 * and every path ends in DecryptSpan, which prepares the key anew on each call. The raw forms cut
 * the plain bytes to the stored length and report any decryption failure as one and the same
 * exception. The hex forms skip the length, keep the fill and let the more specific errors
 * through.
 */
#include "AES.h"

#include "ElAES.h"
#include "SealedBlob.h"
#include "runtime/Exceptions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace AES {
namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// N is the key length in bytes and has to agree with keySize: 16, 24 or 32. Exactly N bytes are
// copied, so the prepared string must hold at least that many.
template <std::size_t N>
std::array<std::uint8_t, N> PrepareKey(const std::string &passPhrase, KeySize keySize)
{
    const std::string prepared = SealedBlob::PrepareKey(passPhrase, keySize);
    std::array<std::uint8_t, N> key{};
    std::memcpy(key.data(), prepared.data(), N);
    return key;
}

// Decrypts count bytes from source's current position into dest. The key's length is part of its
// type, so each size needs a call of its own.
void DecryptSpan(zd::Stream &source, std::int32_t count, const std::string &passPhrase, KeySize keySize,
                 zd::Stream &dest)
{
    switch (keySize) {
    case Key128:
        ElAES::DecryptStreamEcb(source, count, PrepareKey<16>(passPhrase, keySize), dest);
        return;
    case Key192:
        ElAES::DecryptStreamEcb(source, count, PrepareKey<24>(passPhrase, keySize), dest);
        return;
    case Key256:
        ElAES::DecryptStreamEcb(source, count, PrepareKey<32>(passPhrase, keySize), dest);
        return;
    }
    // Reached only by a value that is none of the three enumerators.
    throw zd::Exception("Unknown key size");
}

// The span routine takes a 32-bit count; anything longer is not a blob we serve.
std::int32_t SpanCount(std::int64_t bytes)
{
    if (bytes < 0 || bytes > std::numeric_limits<std::int32_t>::max())
        throw ElAES::EAESError(ElAES::kInvalidBufferSize);
    return static_cast<std::int32_t>(bytes);
}

// Leaves source just behind the length field, at the first cipher byte, where the callers go on
// reading.
std::int64_t ReadPlainLength(zd::Stream &source)
{
    std::uint8_t raw[SealedBlob::kLengthBytes];
    source.readBuffer(raw, sizeof raw);
    return SealedBlob::DecodeLength(raw);
}

} // namespace

std::string HexDecode(std::string_view text)
{
    std::string result;
    result.reserve(text.size() / 2 + 1);
    // An odd number of digits leaves the last one alone in its pair, and it becomes a byte by
    // itself: "ABC" gives 0xAB and 0x0C.
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::string_view digits = text.substr(i, 2);
        int value = 0;
        for (char c : digits) {
            const int d = HexDigit(c);
            if (d < 0)
                throw zd::EConvertError("'0x" + std::string(digits) + "' is not a valid integer value");
            value = value * 16 + d;
        }
        result.push_back(static_cast<char>(value));
    }
    return result;
}

// Decrypts everything behind the length field in one call, so the text, its bytes and the result
// are all in memory together. DecryptHexPieces avoids that.
std::string DecryptHexText(std::string_view HexText, const std::string &PassPhrase, KeySize keySize)
{
    zd::StringStream source(HexDecode(HexText));
    // The length field is read for the format's sake only: the hex form hands
    // back whole blocks, fill included.
    (void)ReadPlainLength(source);
    zd::StringStream plain;
    DecryptSpan(source, SpanCount(source.size() - static_cast<std::int64_t>(SealedBlob::kLengthBytes)), PassPhrase,
                keySize, plain);
    return plain.dataString();
}

bool DecryptBlobStream(zd::Stream &Source, const std::string &PassPhrase, zd::Stream *Dest, KeySize keySize)
{
    // Checked outside the try block, so that a null Dest keeps its own message.
    if (!Dest)
        throw zd::Exception(kDestStreamNotCreated);
    // Whatever goes wrong below, callers learn only that decryption failed.
    try {
        Source.setPosition(0);
        // The plain bytes go in at Dest's current position, and what lies before it is kept.
        const std::int64_t start = Dest->position();
        const std::int64_t plainLength = ReadPlainLength(Source);
        const std::int64_t cipherBytes = Source.size() - Source.position();
        // A length beyond the decrypted bytes would make Dest end in bytes that
        // were never decrypted; a negative one would cut into what Dest held
        // before Start. Neither is a blob, so refuse it before Dest is touched.
        if (plainLength < 0 || plainLength > cipherBytes)
            throw zd::Exception(kDecryptStreamError);
        DecryptSpan(Source, SpanCount(cipherBytes), PassPhrase, keySize, *Dest);
        // Drops the fill, and with it anything Dest held further on. With start 100, a length of
        // 20 and 32 cipher bytes, Dest ends at 120 and is left at 100, ready for the plain bytes
        // to be read.
        Dest->setSize(start + plainLength);
        Dest->setPosition(start);
        return true;
    } catch (...) {
        throw zd::Exception(kDecryptStreamError);
    }
}

// Decrypts like DecryptBlobStream but holds one piece at a time. The length and the size are
// checked before the first write; a later piece can still fail, and what write has received by
// then is not taken back.
void DecryptBlobPieces(zd::Stream &Source, const std::string &PassPhrase, KeySize keySize, const PieceWriter &write)
{
    std::int64_t remaining = 0;
    std::int64_t plainLeft = 0;
    try {
        Source.setPosition(0);
        plainLeft = ReadPlainLength(Source);
        remaining = Source.size() - Source.position();
        if (plainLeft < 0 || plainLeft > remaining || remaining == 0 ||
            remaining % static_cast<std::int64_t>(SealedBlob::kBlockBytes) != 0 || remaining > SealedBlob::kMaxBlockBytes)
            throw zd::Exception(kDecryptStreamError);
    } catch (...) {
        throw zd::Exception(kDecryptStreamError);
    }
    std::string cipher;
    while (remaining > 0) {
        // ECB blocks do not depend on each other, so pieces can be decrypted separately as long as
        // no block is split: kPieceBytes has to be a multiple of kBlockBytes.
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(remaining, kPieceBytes));
        zd::StringStream plain;
        try {
            cipher.resize(take);
            Source.readBuffer(cipher.data(), static_cast<std::int64_t>(take));
            zd::StringStream piece(cipher);
            DecryptSpan(piece, SpanCount(static_cast<std::int64_t>(take)), PassPhrase, keySize, plain);
        } catch (...) {
            throw zd::Exception(kDecryptStreamError);
        }
        remaining -= static_cast<std::int64_t>(take);
        // Only the stored length is handed on: of a last piece of 32 bytes with 20 plain bytes
        // left, write gets 20. Pieces wholly behind the length are still decrypted, but not
        // written.
        const auto keep = static_cast<std::size_t>(std::min<std::int64_t>(plainLeft, static_cast<std::int64_t>(take)));
        plainLeft -= static_cast<std::int64_t>(keep);
        // The call stands outside the try blocks, so an exception thrown by write reaches the
        // caller unchanged.
        if (keep > 0)
            write(plain.dataString().data(), keep);
    }
}

// Reads Length characters from HexSource's current position and writes whole decrypted blocks,
// fill included, as DecryptHexText returns them. Errors in later text, or an incomplete last
// block, come up only after earlier blocks were written.
void DecryptHexPieces(zd::Stream &HexSource, std::int64_t Length, const std::string &PassPhrase, KeySize keySize,
                      const PieceWriter &write)
{
    // Pieces of text start at even offsets, so every pair of digits, and the
    // pair an error quotes, is the one the whole text would give.
    std::string text;
    std::string pending; // decoded bytes not yet decrypted: less than a block, or the length field
    bool lengthSeen = false;
    std::int64_t blocks = 0;
    while (Length > 0) {
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(Length, 2 * kPieceBytes));
        text.resize(take);
        HexSource.readBuffer(text.data(), static_cast<std::int64_t>(take));
        Length -= static_cast<std::int64_t>(take);
        pending += HexDecode(text);
        if (!lengthSeen) {
            if (pending.size() < SealedBlob::kLengthBytes)
                continue;
            pending.erase(0, SealedBlob::kLengthBytes);
            lengthSeen = true;
        }
        // Removing the length field shifts the blocks against the pieces, so a remainder is
        // carried over: of 40 pending bytes, 32 are decrypted now and 8 wait for the next piece.
        const std::size_t whole = pending.size() / SealedBlob::kBlockBytes * SealedBlob::kBlockBytes;
        if (whole == 0)
            continue;
        blocks += static_cast<std::int64_t>(whole / SealedBlob::kBlockBytes);
        // Called for its exception alone: the running total has to stay within the 32-bit count
        // that applies to the text decrypted as a whole.
        SpanCount(blocks * static_cast<std::int64_t>(SealedBlob::kBlockBytes));
        zd::StringStream piece(pending.substr(0, whole));
        zd::StringStream plain;
        DecryptSpan(piece, static_cast<std::int32_t>(whole), PassPhrase, keySize, plain);
        pending.erase(0, whole);
        write(plain.dataString().data(), plain.dataString().size());
    }
    // The text ended inside the length field, or Length was not positive and nothing was read.
    if (!lengthSeen)
        throw zd::EReadError(zd::kStreamReadError);
    // At least one block must follow the length, and no part of a block may be left over.
    if (blocks == 0 || !pending.empty())
        throw ElAES::EAESError(ElAES::kInvalidBufferSize);
}

} // namespace AES
