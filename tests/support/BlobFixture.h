#pragma once
// Builds encrypted blobs for tests with OpenSSL, an implementation independent
// of ours, so a fault shared by our decoder and our fixture cannot cancel out.

#include "crypto/AES.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace zdtest {

inline std::size_t KeyBytes(AES::KeySize keySize)
{
    return keySize == AES::Key128 ? 16 : keySize == AES::Key192 ? 24 : 32;
}

// ECB encryption of whole blocks under a raw key of 16, 24 or 32 bytes.
inline std::string EncryptEcb(const std::string &plain, const std::string &rawKey)
{
    const EVP_CIPHER *cipher = rawKey.size() == 16   ? EVP_aes_128_ecb()
                               : rawKey.size() == 24 ? EVP_aes_192_ecb()
                                                     : EVP_aes_256_ecb();
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    std::string out(plain.size() + 16, '\0');
    int n1 = 0;
    int n2 = 0;
    const bool ok = EVP_EncryptInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char *>(rawKey.data()),
                                       nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n1,
                                      reinterpret_cast<const unsigned char *>(plain.data()),
                                      static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        throw std::runtime_error("OpenSSL encryption failed");
    out.resize(static_cast<std::size_t>(n1 + n2));
    return out;
}

// The key a pass phrase makes: its bytes copied into a zeroed key.
inline std::string RawKey(const std::string &passPhrase, AES::KeySize keySize)
{
    std::string key(KeyBytes(keySize), '\0');
    std::copy_n(passPhrase.begin(), std::min(passPhrase.size(), key.size()), key.begin());
    return key;
}

inline std::string LengthField(std::int64_t plainLength)
{
    std::string field(8, '\0');
    for (int i = 0; i < 8; ++i)
        field[i] = static_cast<char>(static_cast<std::uint64_t>(plainLength) >> (8 * i));
    return field;
}

// A blob of plain padded with zero fill. storedLength overrides the length field
// for blobs that break the format on purpose.
inline std::string Seal(const std::string &plain, const std::string &passPhrase, AES::KeySize keySize,
                        std::int64_t storedLength = -1)
{
    std::string padded = plain;
    padded.resize(std::max<std::size_t>(16, (plain.size() + 15) / 16 * 16), '\0');
    const std::int64_t length = storedLength == -1 ? static_cast<std::int64_t>(plain.size()) : storedLength;
    return LengthField(length) + EncryptEcb(padded, RawKey(passPhrase, keySize));
}

inline std::string ToHex(const std::string &bytes, bool upper = true)
{
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

inline std::string FromHex(const std::string &hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace zdtest
