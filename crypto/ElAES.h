#pragma once
// The decrypting half of AES (FIPS-197) for 128-, 192- and 256-bit keys, and an
// ECB span decryptor over streams. The system only ever decrypts: the forward
// key expansion exists because the decryption schedule is built from it.
//
// Every operation has one overload per key length; the key and schedule types
// pick the member, so there is no key-length parameter anywhere in this unit.
//
// Byte order: a block or key is read as little-endian 32-bit words, so word c
// holds bytes 4c..4c+3 with byte 4c in the low 8 bits. Word c is column c of
// the FIPS-197 state and input byte i is state byte i, exactly as the standard.

#include "runtime/Exceptions.h"
#include "runtime/Streams.h"

#include <array>
#include <cstdint>

namespace ElAES {

// A span whose length is not a whole number of blocks.
class EAESError : public zd::Exception {
public:
    using zd::Exception::Exception;
};

inline constexpr const char *kInvalidBufferSize = "Invalid buffer size for decryption";

using AesBlock = std::array<std::uint8_t, 16>;

using CipherKey128 = std::array<std::uint8_t, 16>;
using CipherKey192 = std::array<std::uint8_t, 24>;
using CipherKey256 = std::array<std::uint8_t, 32>;

// Key schedules held by value. The expansion always completes whole groups of
// Nk words, so the 192- and 256-bit schedules carry 2 and 4 words the cipher
// never reads (54 and 64 words instead of 52 and 60).
struct RoundKeys128 {
    std::array<std::uint32_t, 44> w;
};
struct RoundKeys192 {
    std::array<std::uint32_t, 54> w;
};
struct RoundKeys256 {
    std::array<std::uint32_t, 64> w;
};

// Forward key expansion. The result is not yet usable by DecryptBlock.
void ExpandCipherKey(const CipherKey128 &key, RoundKeys128 &roundKeys);
void ExpandCipherKey(const CipherKey192 &key, RoundKeys192 &roundKeys);
void ExpandCipherKey(const CipherKey256 &key, RoundKeys256 &roundKeys);

// Turns a forward schedule, in place, into the schedule of the equivalent
// inverse cipher: every word of round keys 1..Nr-1 goes through InvMixColumns;
// round keys 0 and Nr stay as they are.
void ConvertRoundKeys(RoundKeys128 &roundKeys);
void ConvertRoundKeys(RoundKeys192 &roundKeys);
void ConvertRoundKeys(RoundKeys256 &roundKeys);

// ExpandCipherKey followed by ConvertRoundKeys.
void ExpandDecryptionKey(const CipherKey128 &key, RoundKeys128 &roundKeys);
void ExpandDecryptionKey(const CipherKey192 &key, RoundKeys192 &roundKeys);
void ExpandDecryptionKey(const CipherKey256 &key, RoundKeys256 &roundKeys);

// Decrypts one block with a schedule in decryption form. in and out may be the
// same block.
void DecryptBlock(const AesBlock &in, const RoundKeys128 &roundKeys, AesBlock &out);
void DecryptBlock(const AesBlock &in, const RoundKeys192 &roundKeys, AesBlock &out);
void DecryptBlock(const AesBlock &in, const RoundKeys256 &roundKeys, AesBlock &out);

// Decrypts a span of Source block by block (ECB) into Dest at its position.
// Count 0 rewinds Source and takes all of it; otherwise the span is Count bytes,
// cut to what remains after Source's position. An empty span does nothing.
// A span that is not a multiple of 16, or a negative Count, raises EAESError
// "Invalid buffer size for decryption" before anything is read or written.
// A short read raises EStreamError "Stream read error", a short write
// EStreamError "Stream write error"; blocks written before stay in Dest.
void DecryptStreamEcb(zd::Stream &Source, std::int32_t Count, const CipherKey128 &key, zd::Stream &Dest);
void DecryptStreamEcb(zd::Stream &Source, std::int32_t Count, const CipherKey192 &key, zd::Stream &Dest);
void DecryptStreamEcb(zd::Stream &Source, std::int32_t Count, const CipherKey256 &key, zd::Stream &Dest);

// The same with a schedule already in decryption form.
void DecryptStreamEcb(zd::Stream &Source, std::int32_t Count, const RoundKeys128 &roundKeys, zd::Stream &Dest);
void DecryptStreamEcb(zd::Stream &Source, std::int32_t Count, const RoundKeys192 &roundKeys, zd::Stream &Dest);
void DecryptStreamEcb(zd::Stream &Source, std::int32_t Count, const RoundKeys256 &roundKeys, zd::Stream &Dest);

} // namespace ElAES
