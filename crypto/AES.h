#pragma once
// The decoders of the encrypted blob, the one stored form of protected data
// (its layout, text form and key rules: SealedBlob.h).

#include "runtime/Streams.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace AES {

enum KeySize : std::uint8_t { Key128 = 0, Key192 = 1, Key256 = 2 };

inline constexpr const char *kDestStreamNotCreated = "Dest stream not created.";
inline constexpr const char *kDecryptStreamError = "Decrypt stream error.";

// Reads the text two characters at a time as hexadecimal numbers, either case.
// An odd last character becomes a byte of its own (0..15). Any other character
// raises EConvertError "'0x<chars>' is not a valid integer value", quoting the
// one or two characters taken.
std::string HexDecode(std::string_view text);

// Decodes the hexadecimal form of a blob and returns every decrypted byte, the
// fill of the last block included (PlainLength is not applied). Errors pass
// through as they arise: EConvertError for a bad digit, EReadError "Stream read
// error" for fewer than 8 bytes, EAESError "Invalid buffer size for decryption"
// when no whole block, or not only whole blocks, follow the length.
std::string DecryptHexText(std::string_view HexText, const std::string &PassPhrase, KeySize keySize);

// Decrypts the blob held in Source, always from Source's first byte, into Dest
// at Dest's position (Start). On return Dest holds exactly PlainLength bytes
// from Start on, ends after them, and stands at Start again. Returns true.
//
// A null Dest raises zd::Exception "Dest stream not created." without touching
// Source. Every other failure (short read, bad block count, a PlainLength that
// is negative or beyond the decrypted bytes, any stream error) raises
// zd::Exception "Decrypt stream error."; Dest may then hold some blocks.
bool DecryptBlobStream(zd::Stream &Source, const std::string &PassPhrase, zd::Stream *Dest, KeySize keySize);

// For data too large to hold at once: the same two decoders, handing their
// output to write in pieces of at most kPieceBytes, so memory stays bounded
// whatever the size. Errors are those of the whole-text forms above and come
// as soon as they are seen; an error that write raises passes through as it
// is. Pieces handed on before a failure stay with the caller.
inline constexpr std::size_t kPieceBytes = 1 << 20;
using PieceWriter = std::function<void(const char *data, std::size_t size)>;

// DecryptBlobStream's plaintext, exactly PlainLength bytes; every check of the
// blob's layout is made before the first piece.
void DecryptBlobPieces(zd::Stream &Source, const std::string &PassPhrase, KeySize keySize, const PieceWriter &write);

// DecryptHexText of the Length characters that follow HexSource's position.
void DecryptHexPieces(zd::Stream &HexSource, std::int64_t Length, const std::string &PassPhrase, KeySize keySize,
                      const PieceWriter &write);

} // namespace AES
