// seal and unseal: the player only ever decrypts its protected resources, so
// the tool that makes them encrypts with OpenSSL and checks them with the
// player's own decoders.

#include "SealCommands.h"

#include "CommandLine.h"
#include "OutputFile.h"

#include "crypto/AES.h"
#include "crypto/ProtectedResources.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

namespace {

constexpr const char *kSealHelp = R"(Usage: kqc seal IN OUT [--hex] [--key-size 128|192|256] [--pass TEXT | --pass-hex HEX]

Encrypts the file IN as a protected resource of the player and writes it to
OUT: an 8-byte little-endian length followed by AES blocks, each encrypted on
its own (ECB), the last one filled up with zero bytes.

Options:
  --hex              write the hexadecimal text form instead (one line), the
                     form config.ini holds; config.ini keeps at most 255
                     characters, so such a text must stay at 240 or fewer
  --key-size BITS    128 (the default, as the player uses), 192 or 256
  --pass TEXT        the pass phrase as it is; beware that it shows in the
                     process list
  --pass-hex HEX     the pass phrase as hexadecimal bytes

Without a pass phrase the tool uses the one this build of the player reads:
the picture phrase for files, the text phrase with --hex.
)";

constexpr const char *kUnsealHelp = R"(Usage: kqc unseal IN OUT [--hex] [--key-size 128|192|256] [--pass TEXT | --pass-hex HEX]

Decrypts the protected resource IN with the player's own decoders and writes
the plaintext to OUT. IN may be a sealed file or its hexadecimal text form;
the text form is recognised by itself, or forced with --hex. From a sealed file
OUT receives exactly the stored length; from a text it receives every
decrypted byte, the zero fill of the last block included, as the player reads
it. A wrong pass phrase is not detected: it gives other bytes.

Options:
  --hex              read IN as hexadecimal text
  --key-size BITS    128 (the default), 192 or 256
  --pass TEXT        the pass phrase as it is
  --pass-hex HEX     the pass phrase as hexadecimal bytes

Without a pass phrase the tool uses the one this build of the player reads:
the picture phrase for files, the text phrase for texts.
)";

// The span decryptor counts in 32 bits, so a blob stays below 2 GiB.
constexpr std::int64_t kLargestPlain = std::numeric_limits<std::int32_t>::max() - 16;

// config.ini hands back at most 255 characters, which whole blocks fill to 240.
constexpr std::size_t kLongestConfigText = 240;

struct SealOptions {
    std::string in;
    std::string out;
    bool hex = false;
    AES::KeySize keySize = AES::Key128;
    std::optional<std::string> passPhrase;
};

// Returns nullopt when help was asked for (and printed).
std::optional<SealOptions> parseOptions(const std::vector<std::string> &args, const char *help)
{
    const kqc::ParsedArgs parsed = kqc::ParseArgs(
        args, {{"--hex", false}, {"--key-size", true}, {"--pass", true}, {"--pass-hex", true}}, 2, 2, "IN OUT");
    if (parsed.help) {
        std::fputs(help, stdout);
        return std::nullopt;
    }
    SealOptions o;
    o.in = parsed.positionals[0];
    o.out = parsed.positionals[1];
    o.hex = parsed.flag("--hex");
    if (const auto bits = parsed.value("--key-size")) {
        if (*bits == "128")
            o.keySize = AES::Key128;
        else if (*bits == "192")
            o.keySize = AES::Key192;
        else if (*bits == "256")
            o.keySize = AES::Key256;
        else
            throw kqc::UsageError("--key-size must be 128, 192 or 256");
    }
    const auto pass = parsed.value("--pass");
    const auto passHex = parsed.value("--pass-hex");
    if (pass && passHex)
        throw kqc::UsageError("give --pass or --pass-hex, not both");
    if (pass)
        o.passPhrase = *pass;
    if (passHex) {
        if (passHex->size() % 2 != 0)
            throw kqc::UsageError("--pass-hex needs an even number of hexadecimal digits");
        try {
            o.passPhrase = AES::HexDecode(*passHex);
        } catch (const zd::EConvertError &) {
            throw kqc::UsageError("--pass-hex takes hexadecimal digits only");
        }
    }
    return o;
}

std::string readWholeFile(const std::string &path)
{
    zd::FileStream file(path, /*exclusive=*/false);
    const std::int64_t size = file.size();
    if (size > kLargestPlain)
        throw zd::Exception(path + ": too large: a protected resource stays below 2 GiB");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.readBuffer(bytes.data(), size);
    return bytes;
}

void writeWholeFile(const std::string &path, const std::string &bytes)
{
    kqc::OutputFile out(path);
    out.write(bytes.data(), bytes.size());
    out.commit();
}

std::size_t keyBytes(AES::KeySize keySize)
{
    return keySize == AES::Key128 ? 16 : keySize == AES::Key192 ? 24 : 32;
}

// The key the player's decoders make of a pass phrase: its bytes in a zeroed
// key, cut at the key's length.
std::string prepareKey(const std::string &passPhrase, AES::KeySize keySize)
{
    std::string key(keyBytes(keySize), '\0');
    std::copy_n(passPhrase.begin(), std::min(passPhrase.size(), key.size()), key.begin());
    return key;
}

std::string encryptBlob(const std::string &plain, const std::string &passPhrase, AES::KeySize keySize)
{
    std::string key = prepareKey(passPhrase, keySize);
    const EVP_CIPHER *cipher = keySize == AES::Key128   ? EVP_aes_128_ecb()
                               : keySize == AES::Key192 ? EVP_aes_192_ecb()
                                                        : EVP_aes_256_ecb();

    // At least one block, even for an empty file, and the fill bytes zero.
    std::string padded = plain;
    padded.resize(std::max<std::size_t>(16, (plain.size() + 15) / 16 * 16), '\0');

    std::string blob(8 + padded.size() + 16, '\0');
    const auto length = static_cast<std::uint64_t>(plain.size());
    for (int i = 0; i < 8; ++i)
        blob[i] = static_cast<char>(length >> (8 * i));

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    auto *out = reinterpret_cast<unsigned char *>(blob.data()) + 8;
    int written = 0;
    int final = 0;
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                                  nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
        EVP_EncryptUpdate(ctx.get(), out, &written, reinterpret_cast<const unsigned char *>(padded.data()),
                          static_cast<int>(padded.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), out + written, &final) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok)
        throw zd::Exception("encryption failed in OpenSSL");
    blob.resize(8 + static_cast<std::size_t>(written + final));
    return blob;
}

std::string toHex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

// The text form without the line end or blanks a text file usually carries.
std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A sealed file starts with a length whose high bytes are zero, so it is never
// made of hexadecimal digits alone; a text form always is.
bool looksLikeHexText(const std::string &content)
{
    const std::string text = trimmed(content);
    if (text.size() < 48 || text.size() % 2 != 0)
        return false;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

int sealCommand(const std::vector<std::string> &args)
{
    const auto options = parseOptions(args, kSealHelp);
    if (!options)
        return 0;
    const SealOptions &o = *options;
    const std::string &passPhrase =
        o.passPhrase ? *o.passPhrase : o.hex ? ProtectedResources::TextKey() : ProtectedResources::PictureKey();

    const std::string blob = encryptBlob(readWholeFile(o.in), passPhrase, o.keySize);
    if (!o.hex) {
        writeWholeFile(o.out, blob);
        return 0;
    }
    const std::string hex = toHex(blob);
    if (hex.size() > kLongestConfigText)
        std::fprintf(stderr,
                     "kqc seal: warning: the text is %zu characters long; config.ini keeps only 255, "
                     "so the player will not decrypt it from there\n",
                     hex.size());
    writeWholeFile(o.out, hex + "\n");
    return 0;
}

int unsealCommand(const std::vector<std::string> &args)
{
    const auto options = parseOptions(args, kUnsealHelp);
    if (!options)
        return 0;
    const SealOptions &o = *options;
    const std::string content = readWholeFile(o.in);
    const bool hex = o.hex || looksLikeHexText(content);
    const std::string &passPhrase =
        o.passPhrase ? *o.passPhrase : hex ? ProtectedResources::TextKey() : ProtectedResources::PictureKey();

    std::string plain;
    try {
        if (hex) {
            plain = AES::DecryptHexText(trimmed(content), passPhrase, o.keySize);
        } else {
            zd::StringStream source(content);
            zd::StringStream dest;
            AES::DecryptBlobStream(source, passPhrase, &dest, o.keySize);
            plain = dest.dataString();
        }
    } catch (const zd::Exception &e) {
        throw zd::Exception(o.in + ": " + e.what());
    }
    writeWholeFile(o.out, plain);
    return 0;
}
