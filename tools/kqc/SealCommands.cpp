// seal and unseal: the command lines around the sealed blob (crypto/SealedBlob.h).
// The player only ever decrypts its protected resources, so sealing takes its
// block cipher from OpenSSL, and unsealing uses the player's own decoders.

#include "Commands.h"

#include "CommandLine.h"

#include "crypto/AES.h"
#include "crypto/ProtectedResources.h"
#include "crypto/SealedBlob.h"
#include "runtime/Exceptions.h"
#include "runtime/OutputFile.h"
#include "runtime/Streams.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kqc {

namespace {

// Turns a plain file into the player's sealed blob and back, as two commands with the same shape.
// Each one parses its words into a SealOptions, settles the pass phrase, checks the input's size,
// and only then opens the output and streams the data through in pieces. Sealing feeds
// SealedBlob's layout code with an OpenSSL cipher, while unsealing hands the stream to the AES
// decoders. The output is committed as the last step, so an exception on the way leaves before the
// commit. Wrong usage is thrown as UsageError and other failures as zd::Exception, which the
// caller turns into exit statuses.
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

// Filled by parseOptions for both commands. An unset passPhrase means the built-in one, which
// can't be picked during parsing: it depends on whether the data is text, and unseal learns that
// only after looking into the file.
struct SealOptions {
    std::string in;
    std::string out;
    bool hex = false;
    bool force = false;
    AES::KeySize keySize = ProtectedResources::ProtectedKeySize;
    std::optional<std::string> passPhrase;
};

// Returns nullopt when help was asked for (and printed).
std::optional<SealOptions> parseOptions(const std::vector<std::string> &args, const char *help, bool sealing)
{
    // The two option lists differ only in --force, which unseal does not declare.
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
    // Testing sealing first keeps the lookup from asking for an option that unseal's list does not
    // hold.
    o.force = sealing && parsed.flag("--force");
    // Without the option, keySize keeps the default set in SealOptions. The value is compared as
    // text, so only these three exact spellings pass.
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
    // This tests whether the options were given, not what they hold, so an empty --pass next to
    // --pass-hex is refused here too.
    if (pass && passHex)
        throw kqc::UsageError("give --pass or --pass-hex, not both");
    if (pass)
        o.passPhrase = *pass;
    if (passHex) {
        // Two digits make one byte, so "4b5" is refused for its three digits. An empty value has
        // an even length and passes this test; the check for an empty phrase comes further down.
        if (passHex->size() % 2 != 0)
            throw kqc::UsageError("--pass-hex needs an even number of hexadecimal digits");
        // The conversion error becomes a UsageError so that a mistyped option ends with status 2
        // and the hint to --help, not as a failed run with status 1.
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

// OpenSSL's AES in ECB, without padding: the block cipher the blob's layout
// is sealed with. The key is wiped as soon as OpenSSL has taken it.
class OpenSslEcb {
public:
    OpenSslEcb(const std::string &passPhrase, AES::KeySize keySize)
        : m_ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free)
    {
        std::string key = SealedBlob::PrepareKey(passPhrase, keySize);
        // PrepareKey and the cipher must be given the same key size: OpenSSL takes no length with
        // the key and reads the 16, 24 or 32 bytes its cipher calls for.
        const EVP_CIPHER *cipher = keySize == AES::Key128   ? EVP_aes_128_ecb()
                                   : keySize == AES::Key192 ? EVP_aes_192_ecb()
                                                            : EVP_aes_256_ecb();
        // The chain stops at the first failure, so a null context is never passed on. The outcome
        // is kept in a flag instead of being thrown here, because the key has to be wiped on the
        // failing path as well.
        const bool ready = m_ctx &&
                           EVP_EncryptInit_ex(m_ctx.get(), cipher, nullptr,
                                              reinterpret_cast<const unsigned char *>(key.data()), nullptr) == 1 &&
                           EVP_CIPHER_CTX_set_padding(m_ctx.get(), 0) == 1;
        OPENSSL_cleanse(key.data(), key.size());
        if (!ready)
            throw zd::Exception("encryption failed in OpenSSL");
    }

    // size must be a multiple of the 16-byte block and fit an int. OpenSSL holds back an
    // incomplete block: 20 bytes in would give 16 out, and the comparison with written turns that
    // into an error. As nothing may be held back, no final call is needed.
    void operator()(const std::uint8_t *plain, std::size_t size, std::uint8_t *sealed)
    {
        int written = 0;
        if (EVP_EncryptUpdate(m_ctx.get(), sealed, &written, plain, static_cast<int>(size)) != 1 ||
            static_cast<std::size_t>(written) != size)
            throw zd::Exception("encryption failed in OpenSSL");
    }

private:
    // Being a member that is already built when the constructor's body runs, it frees the context
    // even if that body throws.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> m_ctx;
};

} // namespace

int sealCommand(const Args &args)
{
    const auto options = parseOptions(args, kSealHelp, true);
    if (!options)
        return 0;
    const SealOptions &o = *options;
    // The reference may point into options, which must therefore live until the function ends.
    const std::string &passPhrase =
        o.passPhrase ? *o.passPhrase : ProtectedResources::PassPhraseFor(o.hex);

    zd::FileStream in(o.in, /*exclusive=*/false);
    const std::int64_t size = in.size();
    // The plain length is checked before the sealed size is computed from it. --force does not
    // lift this limit, only the player's smaller one below.
    if (size > SealedBlob::kMaxPlainLength)
        throw zd::Exception(o.in + ": too large: a protected resource stays below 2 GiB");
    const std::int64_t blobBytes = SealedBlob::SealedSize(size);
    if (blobBytes > ProtectedResources::kMaxProtectedFileBytes && !o.force)
        throw zd::Exception(o.in + ": too large for the player: sealed it would be " + std::to_string(blobBytes) +
                            " bytes, and the player reads protected files of at most " +
                            std::to_string(ProtectedResources::kMaxProtectedFileBytes) +
                            " bytes (give --force to seal it all the same)");
    // Each blob byte takes two characters. By the layout in the help text, 112 plain bytes fill 7
    // blocks, so the blob has 8 + 112 = 120 bytes and the text 240 characters; one more byte adds
    // a block and gives 272. This is only a warning, and the text is still written.
    if (o.hex && 2 * blobBytes > static_cast<std::int64_t>(ProtectedResources::kLongestProtectedText))
        std::fprintf(stderr,
                     "kqc seal: warning: the text is %lld characters long; config.ini keeps only 255, "
                     "so the player will not decrypt it from there\n",
                     static_cast<long long>(2 * blobBytes));
    // Opened after the size checks, so a refused input never gets as far as the output.
    zd::OutputFile out(o.out);
    OpenSslEcb cipher(passPhrase, o.keySize);
    // The cipher goes in through a lambda that refers to it, since its unique_ptr member makes it
    // impossible to copy.
    SealedBlob::Seal(
        in, size, [&cipher](const std::uint8_t *plain, std::size_t n, std::uint8_t *sealed) { cipher(plain, n, sealed); },
        o.hex, [&out](const char *data, std::size_t n) { out.write(data, n); });
    // The text form is one line, as config.ini and an editor take it.
    if (o.hex)
        out.write("\n", 1);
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
    const SealedBlob::TextSpan span = SealedBlob::FindHexText(in, !o.hex);
    // The form must be settled before the size limit and the default phrase, as both depend on it.
    // A text recognised without --hex thus gets the text phrase too.
    const bool hex = o.hex || SealedBlob::LooksLikeHexText(span);
    // The largest blob the player's decoders take, and its text form.
    const std::int64_t largest = SealedBlob::SealedSize(SealedBlob::kMaxPlainLength);
    // A text needs two characters per blob byte, so its limit is doubled; the extra 1024 leave
    // some room for characters around the digits.
    if (in.size() > (hex ? 2 * largest + 1024 : largest))
        throw zd::Exception(o.in + ": too large: a protected resource stays below 2 GiB");
    const std::string &passPhrase =
        o.passPhrase ? *o.passPhrase : ProtectedResources::PassPhraseFor(hex);

    zd::OutputFile out(o.out);
    const AES::PieceWriter write = [&out](const char *data, std::size_t size) { out.write(data, size); };
    // Handlers are tried in order, so the one for write errors must stay first. It passes them on
    // unchanged, because the general handler would put the input's name in front of a problem with
    // the output.
    try {
        if (hex) {
            // The digits need not begin at the start of the file, so reading starts where the
            // search found them.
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
    // Reached only when the whole input has been decoded and written.
    out.commit();
    return 0;
}

} // namespace kqc
