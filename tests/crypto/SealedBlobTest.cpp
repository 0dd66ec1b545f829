// The sealed blob's one home: what it seals (around OpenSSL's block cipher)
// must be byte for byte the blob an independent fixture builds, and must open
// in the player's decoders; and a text form is told from a sealed file.

#include "crypto/AES.h"
#include "crypto/SealedBlob.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"

#include "tests/support/BlobFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Byte i is i * 7 + i / 251, cut to 8 bits. The first term alone would repeat every 256 bytes; the
// second shifts later runs, so byte 0 is 0 but byte 256 is 1793 mod 256 = 1. Blocks put in the
// wrong order are then more likely to show.
std::string Plain(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(i * 7 + i / 251);
    return text;
}

// Runs the sealer with a cipher and a sink supplied from here and gathers the output in one
// string, as raw bytes or as hex digits.
std::string SealToString(const std::string &plain, const std::string &phrase, AES::KeySize keySize, bool hex)
{
    const std::string key = zdtest::RawKey(phrase, keySize);
    zd::StringStream source(plain);
    std::string sealed;
    SealedBlob::Seal(
        source, static_cast<std::int64_t>(plain.size()),
        [&](const std::uint8_t *in, std::size_t n, std::uint8_t *out) {
            // ECB encrypts each block on its own, so pieces handed over one at a time join into
            // the same bytes as one call over the whole. The result is as long as the input, which
            // is the room out must have.
            const std::string blocks = zdtest::EncryptEcb(std::string(reinterpret_cast<const char *>(in), n), key);
            std::copy(blocks.begin(), blocks.end(), out);
        },
        hex, [&](const char *data, std::size_t n) { sealed.append(data, n); });
    return sealed;
}

} // namespace

// Sizes around a block and around the pieces the sealer works in, with each
// key size and a phrase shorter and longer than the key.
TEST(SealedBlob, SealsWhatTheDecodersOpen)
{
    struct Case {
        std::size_t size;
        AES::KeySize keySize;
        const char *phrase;
    };
    const Case cases[] = {
        {0, AES::Key128, "short"},
        {1, AES::Key192, "a phrase longer than any key of all"},
        {15, AES::Key256, "k"},
        {16, AES::Key128, "exactly16bytes!!"},
        {17, AES::Key128, "p"},
        {AES::kPieceBytes, AES::Key256, "piece"},
        {AES::kPieceBytes + 1, AES::Key128, "piece and a byte"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, key size " << int(c.keySize));
        const std::string plain = Plain(c.size);
        const std::string blob = SealToString(plain, c.phrase, c.keySize, false);
        // Raw output is compared with the fixture first, so a failure further down points to a
        // decoder or to the hex form.
        EXPECT_EQ(blob, zdtest::Seal(plain, c.phrase, c.keySize));
        EXPECT_EQ(static_cast<std::int64_t>(blob.size()), SealedBlob::SealedSize(static_cast<std::int64_t>(c.size)));

        zd::StringStream source(blob);
        zd::StringStream dest;
        ASSERT_TRUE(AES::DecryptBlobStream(source, c.phrase, &dest, c.keySize));
        // The stream decoder cuts the padding off by the stored length: 17 bytes in, 17 bytes out.
        EXPECT_EQ(dest.dataString(), plain);

        const std::string hex = SealToString(plain, c.phrase, c.keySize, true);
        EXPECT_EQ(hex, zdtest::ToHex(blob));
        std::string padded = plain;
        // The hex decoder keeps whole blocks instead, so the same 17 bytes come back as 32, the
        // last 15 of them zero.
        padded.resize(static_cast<std::size_t>(SealedBlob::BlockBytesFor(static_cast<std::int64_t>(c.size))), '\0');
        EXPECT_EQ(AES::DecryptHexText(hex, c.phrase, c.keySize), padded);
    }
}

TEST(SealedBlob, RefusesWhatTheDecodersCannotTake)
{
    zd::StringStream source("");
    // Both callbacks fail the test if they are called at all: a refused length must be turned down
    // before anything is encrypted or written.
    const auto never = [](const std::uint8_t *, std::size_t, std::uint8_t *) { FAIL() << "encrypted"; };
    const auto none = [](const char *, std::size_t) { FAIL() << "wrote"; };
    // One past the limit is the smallest length too large; the source can stay empty, as no data
    // of that size is needed.
    EXPECT_THROW(SealedBlob::Seal(source, SealedBlob::kMaxPlainLength + 1, never, false, none), zd::Exception);
    EXPECT_THROW(SealedBlob::Seal(source, -1, never, false, none), zd::Exception);
}

// The text form, with the blanks a text file carries, against sealed files
// and other text.
TEST(SealedBlob, TellsTheTextFormFromASealedFile)
{
    const std::string blob = zdtest::Seal("address", "phrase", AES::Key128);
    const std::string hex = zdtest::ToHex(blob);
    // start and length are compared only where text is true; the zeros in the other rows are not
    // checked.
    struct Case {
        const char *name;
        std::string bytes;
        bool text;
        std::int64_t start, length;
    };
    // The 7-byte address fills one block, so the blob is 8 + 16 = 24 bytes and its text 48 digits.
    // Blanks around the digits are left out of the span: two leading spaces give start 2 and
    // length still 48. Dropping one digit leaves 47, and the first 16 are only the length.
    const Case cases[] = {
        {"Text", hex, true, 0, static_cast<std::int64_t>(hex.size())},
        {"TextWithLineEnd", "  " + hex + "\r\n", true, 2, static_cast<std::int64_t>(hex.size())},
        {"LowerCaseText", zdtest::ToHex(blob, false), true, 0, static_cast<std::int64_t>(hex.size())},
        {"SealedFile", blob, false, 0, 0},
        {"BlankInside", hex.substr(0, 20) + " " + hex.substr(20), false, 0, 0},
        {"OddLength", hex.substr(1), false, 0, 0},
        {"LengthWithoutBlock", hex.substr(0, 16), false, 0, 0},
        {"Empty", "", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zd::StringStream source(c.bytes);
        const SealedBlob::TextSpan span = SealedBlob::FindHexText(source, false);
        // Finding the span and judging it are separate steps, so the verdict is asked for even
        // where no usable text was found.
        EXPECT_EQ(SealedBlob::LooksLikeHexText(span), c.text);
        if (c.text) {
            EXPECT_EQ(span.start, c.start);
            EXPECT_EQ(span.length, c.length);
        }
    }
}
