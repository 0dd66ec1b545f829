#include "ProtectedResources.h"

#include "crypto/DeploymentKeys.h"
#include "runtime/Exceptions.h"

#include <filesystem>
#include <system_error>

namespace ProtectedResources {

const std::string &PictureKey()
{
    static const std::string key(reinterpret_cast<const char *>(deployment::kPictureKey), sizeof deployment::kPictureKey);
    return key;
}

const std::string &TextKey()
{
    static const std::string key(reinterpret_cast<const char *>(deployment::kTextKey), sizeof deployment::kTextKey);
    return key;
}

const std::string &PassPhraseFor(bool hexText)
{
    return hexText ? TextKey() : PictureKey();
}

bool LoadProtectedFile(const std::string &FileName, zd::Stream *Dest)
{
    std::error_code error;
    const auto status = std::filesystem::status(FileName, error);
    if (!std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return false;
    // Shared read access is enough: the file is read once, start to end, and a
    // lock would only stand in the way of a second About window or the tool.
    zd::FileStream file(FileName, /*exclusive=*/false);
    if (Dest && file.size() > kMaxProtectedFileBytes)
        throw zd::Exception(AES::kDecryptStreamError);
    return AES::DecryptBlobStream(file, PassPhraseFor(false), Dest, ProtectedKeySize);
}

std::string DecryptProtectedText(std::string_view HexText)
{
    try {
        return AES::DecryptHexText(HexText, PassPhraseFor(true), ProtectedKeySize);
    } catch (...) {
        return {};
    }
}

} // namespace ProtectedResources
