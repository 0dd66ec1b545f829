// seal and unseal: the player only ever decrypts its protected resources, so
// the tool that makes them encrypts with OpenSSL and checks them with the
// player's own decoders.

#include "Commands.h"

#include "CommandLine.h"

#include "crypto/AES.h"
#include "crypto/ProtectedResources.h"
#include "runtime/Exceptions.h"
#include "runtime/OutputFile.h"
#include "runtime/Streams.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kqc {

namespace {

constexpr const char *kSealHelp = R"(Usage: kqc seal IN OUT [--hex] [--force] [--key-size 128|192|256] [--pass TEXT | --pass-hex HEX]

Encrypts the file IN as a protected resource of the player and writes it to
OUT: an 8-byte little-endian length followed by AES blocks, each encrypted on
its own (ECB), the last one filled up with zero bytes. The player reads
protected files of at most 16 MiB; a larger result is refused unless --force
is given.

Options:
  --hex              write the hexadecimal text form instead (one line), the
                     form config.ini holds; config.ini keeps at most 255
                     characters, so such a text must stay at 240 or fewer
  --force            seal even what the player will refuse for its size
  --key-size BITS    128 (the default, as the player uses), 192 or 256
  --pass TEXT        the pass phrase as it is (not empty); beware that it
                     shows in the process list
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
  --pass TEXT        the pass phrase as it is (not empty)
  --pass-hex HEX     the pass phrase as hexadecimal bytes

Without a pass phrase the tool uses the one this build of the player reads:
the picture phrase for files, the text phrase for texts.
)";

// The span decryptor counts in 32 bits, so a blob stays below 2 GiB.
constexpr std::int64_t kLargestPlain = std::numeric_limits<std::int32_t>::max() - 16;

// config.ini hands back at most 255 characters, which whole blocks fill to 240.
constexpr std::size_t kLongestConfigText = 240;

// Both commands stream their data through buffers of this size, so a file of
// gigabytes costs no more memory than a small one.
constexpr std::size_t kChunkBytes = AES::kPieceBytes;

struct SealOptions {
    std::string in;
    std::string out;
    bool hex = false;
    bool force = false;
    AES::KeySize keySize = AES::Key128;
    std::optional<std::string> passPhrase;
};

// Returns nullopt when help was asked for (and printed).
std::optional<SealOptions> parseOptions(const std::vector<std::string> &args, const char *help, bool sealing)
{
    const kqc::ParsedArgs parsed =
        sealing ? kqc::ParseArgs(args,
                                 {{"--hex", false}, {"--force", false}, {"--key-size", true}, {"--pass", true},
                                  {"--pass-hex", true}},
                                 2, 2, "IN OUT")
                : kqc::ParseArgs(args, {{"--hex", false}, {"--key-size", true}, {"--pass", true}, {"--pass-hex", true}},
                                 2, 2, "IN OUT");
    if (parsed.help) {
        std::fputs(help, stdout);
        return std::nullopt;
    }
    SealOptions o;
    o.in = parsed.positionals[0];
    o.out = parsed.positionals[1];
    o.hex = parsed.flag("--hex");
    o.force = sealing && parsed.flag("--force");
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
    // An empty phrase makes an all-zero key: no protection at all, and surely
    // a mistake (an unset variable in a script).
    if (o.passPhrase && o.passPhrase->empty())
        throw kqc::UsageError("the pass phrase is empty");
    return o;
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

// The blob's bytes, or their hexadecimal text, to OUT as they are made.
class BlobOutput {
public:
    BlobOutput(const std::string &path, bool hex) : m_file(path), m_hex(hex) {}
    void write(const unsigned char *data, std::size_t size)
    {
        if (!m_hex) {
            m_file.write(data, size);
            return;
        }
        static const char digits[] = "0123456789ABCDEF";
        m_text.clear();
        for (std::size_t i = 0; i < size; ++i) {
            m_text.push_back(digits[data[i] >> 4]);
            m_text.push_back(digits[data[i] & 15]);
        }
        m_file.write(m_text.data(), m_text.size());
    }
    void commit()
    {
        if (m_hex)
            m_file.write("\n", 1);
        m_file.commit();
    }

private:
    zd::OutputFile m_file;
    bool m_hex;
    std::string m_text;
};

// Encrypts the plainLength bytes of in, chunk by chunk, after the length field.
void sealStream(zd::Stream &in, std::int64_t plainLength, const std::string &passPhrase, AES::KeySize keySize,
                BlobOutput &out)
{
    std::string key = prepareKey(passPhrase, keySize);
    const EVP_CIPHER *cipher = keySize == AES::Key128   ? EVP_aes_128_ecb()
                               : keySize == AES::Key192 ? EVP_aes_192_ecb()
                                                        : EVP_aes_256_ecb();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const bool ready =
        ctx && EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                                  nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ready)
        throw zd::Exception("encryption failed in OpenSSL");

    unsigned char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(plainLength) >> (8 * i));
    out.write(length, sizeof length);

    // At least one block, even for an empty file, and the fill bytes zero.
    std::int64_t remaining = plainLength;
    std::vector<unsigned char> plain(kChunkBytes);
    std::vector<unsigned char> sealed(kChunkBytes + 16); // room OpenSSL may ask beyond the input
    do {
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(remaining, kChunkBytes));
        in.readBuffer(plain.data(), static_cast<std::int64_t>(take));
        remaining -= static_cast<std::int64_t>(take);
        const std::size_t blocks = std::max<std::size_t>(16, (take + 15) / 16 * 16);
        std::fill(plain.begin() + static_cast<std::ptrdiff_t>(take), plain.begin() + static_cast<std::ptrdiff_t>(blocks), 0);
        int written = 0;
        if (EVP_EncryptUpdate(ctx.get(), sealed.data(), &written, plain.data(), static_cast<int>(blocks)) != 1)
            throw zd::Exception("encryption failed in OpenSSL");
        out.write(sealed.data(), static_cast<std::size_t>(written));
    } while (remaining > 0);
    OPENSSL_cleanse(plain.data(), plain.size());
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), sealed.data(), &tail) != 1)
        throw zd::Exception("encryption failed in OpenSSL");
    out.write(sealed.data(), static_cast<std::size_t>(tail));
}

// Where a text form sits in IN: without the line end or blanks a text file
// usually carries, found by reading IN once in chunks.
struct TextSpan {
    std::int64_t start = 0;
    std::int64_t length = 0;
    bool allHexDigits = true; // between start and its end, as far as it was read
};

// With stopAtNonHex, reading ends at the first character that rules the text
// form out, so that a sealed file is told from a text after a chunk or two.
TextSpan findTextSpan(zd::Stream &in, bool stopAtNonHex)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    TextSpan span;
    std::int64_t first = -1, last = -1, blankRun = -1;
    std::string chunk(kChunkBytes, '\0');
    in.setPosition(0);
    for (std::int64_t at = 0;;) {
        const std::int64_t n = in.read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
        if (n <= 0)
            break;
        for (std::int64_t i = 0; i < n; ++i, ++at) {
            const char c = chunk[static_cast<std::size_t>(i)];
            if (blank(c)) {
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

// A sealed file starts with a length whose high bytes are zero, so it is never
// made of hexadecimal digits alone; a text form always is.
bool looksLikeHexText(const TextSpan &span)
{
    return span.allHexDigits && span.length >= 48 && span.length % 2 == 0;
}

} // namespace

int sealCommand(const Args &args)
{
    const auto options = parseOptions(args, kSealHelp, true);
    if (!options)
        return 0;
    const SealOptions &o = *options;
    const std::string &passPhrase =
        o.passPhrase ? *o.passPhrase : o.hex ? ProtectedResources::TextKey() : ProtectedResources::PictureKey();

    zd::FileStream in(o.in, /*exclusive=*/false);
    const std::int64_t size = in.size();
    if (size > kLargestPlain)
        throw zd::Exception(o.in + ": too large: a protected resource stays below 2 GiB");
    const std::int64_t blobBytes = 8 + std::max<std::int64_t>(16, (size + 15) / 16 * 16);
    if (blobBytes > ProtectedResources::kMaxProtectedFileBytes && !o.force)
        throw zd::Exception(o.in + ": too large for the player: sealed it would be " + std::to_string(blobBytes) +
                            " bytes, and the player reads protected files of at most " +
                            std::to_string(ProtectedResources::kMaxProtectedFileBytes) +
                            " bytes (give --force to seal it all the same)");
    if (o.hex && 2 * blobBytes > static_cast<std::int64_t>(kLongestConfigText))
        std::fprintf(stderr,
                     "kqc seal: warning: the text is %lld characters long; config.ini keeps only 255, "
                     "so the player will not decrypt it from there\n",
                     static_cast<long long>(2 * blobBytes));
    BlobOutput out(o.out, o.hex);
    sealStream(in, size, passPhrase, o.keySize, out);
    out.commit();
    return 0;
}

int unsealCommand(const Args &args)
{
    const auto options = parseOptions(args, kUnsealHelp, false);
    if (!options)
        return 0;
    const SealOptions &o = *options;
    zd::FileStream in(o.in, /*exclusive=*/false);
    const TextSpan span = findTextSpan(in, !o.hex);
    const bool hex = o.hex || looksLikeHexText(span);
    // The largest blob the player's decoders take, and its text form.
    const std::int64_t largest = 8 + kLargestPlain + 16;
    if (in.size() > (hex ? 2 * largest + 1024 : largest))
        throw zd::Exception(o.in + ": too large: a protected resource stays below 2 GiB");
    const std::string &passPhrase =
        o.passPhrase ? *o.passPhrase : hex ? ProtectedResources::TextKey() : ProtectedResources::PictureKey();

    zd::OutputFile out(o.out);
    const AES::PieceWriter write = [&out](const char *data, std::size_t size) { out.write(data, size); };
    try {
        if (hex) {
            in.setPosition(span.start);
            AES::DecryptHexPieces(in, span.length, passPhrase, o.keySize, write);
        } else {
            AES::DecryptBlobPieces(in, passPhrase, o.keySize, write);
        }
    } catch (const zd::EWriteError &) {
        throw;
    } catch (const zd::Exception &e) {
        throw zd::Exception(o.in + ": " + e.what());
    }
    out.commit();
    return 0;
}

} // namespace kqc
