#pragma once
// The two ways the rest of the system reads protected resources: a sealed file
// decrypted into a caller's stream, and a sealed hexadecimal text turned back
// into plain text. The pass phrases are the deployment's (set when the system
// is built), one for files and one for texts, both used with a 128-bit key.

#include "crypto/AES.h"
#include "runtime/Streams.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ProtectedResources {

inline constexpr AES::KeySize ProtectedKeySize = AES::Key128;

// Largest protected file accepted. The About picture fills 260 x 130 pixels; a
// JPEG of even a 4K photograph stays far below this, so a larger file is
// damaged or hostile and is refused before anything of it is read.
inline constexpr std::int64_t kMaxProtectedFileBytes = 16 * 1024 * 1024;

// Longest protected text that reaches DecryptProtectedText whole: the settings
// store hands back at most 255 characters, and the whole blocks of a blob fill
// them to 240 (a length and seven blocks). A longer text is cut and fails.
inline constexpr std::size_t kLongestProtectedText = 240;

// Decrypts the blob file FileName into Dest (see AES::DecryptBlobStream).
// Returns false, leaving Dest alone, when no such file exists (a folder does not
// count); true once Dest holds the plaintext from its former position on.
// Raises zd::EFOpenError when the file exists but cannot be opened, and passes
// on "Dest stream not created." and "Decrypt stream error." (also for a file
// larger than kMaxProtectedFileBytes); the file is closed on every path.
bool LoadProtectedFile(const std::string &FileName, zd::Stream *Dest);

// The decrypted bytes of a sealed hexadecimal text, fill of the last block
// included, or an empty text when anything at all goes wrong. Never throws.
std::string DecryptProtectedText(std::string_view HexText);

// The deployment's pass phrases, for the tool that seals resources to match.
const std::string &PictureKey();
const std::string &TextKey();
// Which of them protects a resource: the picture phrase for a sealed file, the
// text phrase for the hexadecimal text form.
const std::string &PassPhraseFor(bool hexText);

} // namespace ProtectedResources
