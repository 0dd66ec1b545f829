/*
 * Checks the decryption entry points of AES against blobs that Seal builds from known plaintext.
 * It begins with plain hex decoding, goes on to the hex text form and the piecewise forms, and
 * ends with the form that writes into a destination stream. The forms differ in what they keep and
 * how they fail: the hex forms leave the fill bytes in place and let specific errors through,
 * while the blob forms cut the fill and fold malformed input into one message. Decryption moves
 * stream positions, so a stream that is used again depends on the decoder rewinding it or on the
 * test setting its position.
 */
#include "crypto/AES.h"
#include "crypto/ElAES.h"

#include "tests/support/BlobFixture.h"
#include "runtime/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

using zdtest::Seal;
using zdtest::ToHex;

namespace {

// ---- HexDecode ---------------------------------------------------------------

struct HexCase {
    const char *text;
    // A std::string rather than a C string, because decoded data may hold zero bytes: the "00ff7F"
    // case passes an explicit length of 3, without which the literal would end before its first
    // byte.
    std::string bytes; // expected result when error is null
    const char *error;
};

// Text is taken two characters at a time from the left, and the error names the first pair that is
// not hex. "00 11" splits into "00", " 1" and "1", so the message quotes ' 1'; "12x" leaves a lone
// "x" at the end. Pairs are bytes, not characters, which is why the two-byte letter after "41" is
// quoted whole.
const HexCase kHexCases[] = {
    {"", "", nullptr},
    {"00ff7F", std::string("\x00\xff\x7f", 3), nullptr},
    {"aBcD", "\xab\xcd", nullptr},
    {"AbCd", "\xab\xcd", nullptr},
    {"abc", "\xab\x0c", nullptr}, // a lone last digit is a byte of its own
    {"7", "\x07", nullptr},
    {"00 11", "", "'0x 1' is not a valid integer value"},
    {"0g", "", "'0x0g' is not a valid integer value"},
    {"12x", "", "'0xx' is not a valid integer value"},
    {"-1", "", "'0x-1' is not a valid integer value"},
    {"0x10", "", "'0x0x' is not a valid integer value"},
    {"41\xc3\xa9", "", "'0x\xc3\xa9' is not a valid integer value"},
};

TEST(HexDecode, Cases)
{
    for (const HexCase &c : kHexCases) {
        SCOPED_TRACE(c.text);
        if (!c.error) {
            EXPECT_EQ(AES::HexDecode(c.text), c.bytes);
            continue;
        }
        try {
            AES::HexDecode(c.text);
            // Reached only if nothing was thrown; without it, bad text that decodes quietly would
            // pass the test.
            ADD_FAILURE() << "no error";
        } catch (const zd::EConvertError &e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// ---- DecryptHexText ------------------------------------------------------------

const std::string kPhrase = "a pass phrase";

// Runs the same bad hex through the whole form and the piecewise form. E is matched by reference,
// so a subclass of E also passes; an exception of an unrelated type leaves the function and fails
// the test.
template <class E>
void ExpectHexError(const std::string &hex, const char *message)
{
    SCOPED_TRACE(hex);
    try {
        AES::DecryptHexText(hex, kPhrase, AES::Key128);
        ADD_FAILURE() << "no error";
    } catch (const E &e) {
        EXPECT_STREQ(e.what(), message);
    }
    // The piecewise form fails alike.
    try {
        zd::StringStream text(hex);
        // The span is counted in hex digits, not in decoded bytes, so the text's size is passed as
        // it is.
        AES::DecryptHexPieces(text, static_cast<std::int64_t>(hex.size()), kPhrase, AES::Key128,
                              [](const char *, std::size_t) {});
        ADD_FAILURE() << "no error in pieces";
    } catch (const E &e) {
        EXPECT_STREQ(e.what(), message);
    }
}

// Collects the pieces into one string. largestPiece is only ever raised, so a caller that passes
// it must set it to zero before each run.
std::string BlobPieces(const std::string &blob, std::size_t *largestPiece = nullptr)
{
    zd::StringStream source(blob);
    std::string plain;
    AES::DecryptBlobPieces(source, kPhrase, AES::Key128, [&](const char *data, std::size_t size) {
        plain.append(data, size);
        if (largestPiece)
            *largestPiece = std::max(*largestPiece, size);
    });
    return plain;
}

std::string HexPieces(const std::string &hex, std::size_t *largestPiece = nullptr)
{
    // Text before and after the span is not read.
    zd::StringStream text("  " + hex + "zz");
    // Skips the two leading spaces. Neither they nor the trailing "zz" are hex, so reading outside
    // the span would raise a conversion error or change the result instead of going unnoticed.
    text.setPosition(2);
    std::string plain;
    AES::DecryptHexPieces(text, static_cast<std::int64_t>(hex.size()), kPhrase, AES::Key128,
                          [&](const char *data, std::size_t size) {
                              plain.append(data, size);
                              if (largestPiece)
                                  *largestPiece = std::max(*largestPiece, size);
                          });
    return plain;
}

TEST(DecryptHexText, ReturnsWholeBlocksInEitherCase)
{
    const std::string plain = "https://example.org/x"; // 21 bytes: two blocks, 11 fill bytes
    const std::string blob = Seal(plain, kPhrase, AES::Key128);
    std::string expected = plain;
    // This form returns whole blocks, so the 21 bytes come back as 32, with zeros as the last 11.
    expected.resize(32, '\0');
    EXPECT_EQ(AES::DecryptHexText(ToHex(blob, true), kPhrase, AES::Key128), expected);
    EXPECT_EQ(AES::DecryptHexText(ToHex(blob, false), kPhrase, AES::Key128), expected);
}

TEST(DecryptHexText, Failures)
{
    const std::string block = ToHex(Seal("0123456789abcdef", kPhrase, AES::Key128));
    // An empty text and one of seven bytes both end before the eight length bytes are complete,
    // which counts as a read error, not as a bad block size.
    ExpectHexError<zd::EReadError>("", "Stream read error");
    ExpectHexError<zd::EReadError>("01020304050607", "Stream read error");
    ExpectHexError<ElAES::EAESError>("1000000000000000", "Invalid buffer size for decryption");
    // One byte too many, and on the next line one too few: each leaves a block part that is not a
    // multiple of 16.
    ExpectHexError<ElAES::EAESError>(block + "00", "Invalid buffer size for decryption");
    ExpectHexError<ElAES::EAESError>(block.substr(0, block.size() - 2), "Invalid buffer size for decryption");
    // Ten good bytes come before the bad pair. The cut text has a wrong size too, but the
    // conversion error is the one that must surface.
    ExpectHexError<zd::EConvertError>(block.substr(0, 20) + "zz", "'0xzz' is not a valid integer value");
}

// Sizes around the piece boundaries: each piece form gives what its whole form
// gives, in pieces no larger than promised.
TEST(DecryptPieces, GiveWhatTheWholeFormsGive)
{
    const std::size_t piece = AES::kPieceBytes;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{16}, piece, piece + 5}) {
        SCOPED_TRACE(size);
        std::string plain(size, '\0');
        // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while
        // byte 256 is 1792 + 1, which is 1 in its low eight bits. A piece that is lost, doubled or
        // swapped therefore shows up.
        for (std::size_t i = 0; i < size; ++i)
            plain[i] = static_cast<char>(i * 7 + i / 251);
        const std::string blob = Seal(plain, kPhrase, AES::Key128);
        std::size_t largest = 0;
        EXPECT_TRUE(BlobPieces(blob, &largest) == plain);
        EXPECT_LE(largest, piece);
        largest = 0;
        // Even sizes use one letter case and odd sizes the other, so both run through the
        // piecewise decoder.
        const std::string hex = ToHex(blob, size % 2 == 0);
        // Compared with the whole hex form and not with plain, since the hex forms keep the fill
        // bytes.
        EXPECT_TRUE(HexPieces(hex, &largest) == AES::DecryptHexText(hex, kPhrase, AES::Key128));
        EXPECT_LE(largest, piece);
    }
}

TEST(DecryptPieces, AWriterErrorPassesThroughAsItIs)
{
    const std::string blob = Seal(std::string(100, 'x'), kPhrase, AES::Key128);
    // Stands for a full disk. The blob form turns its own failures into one general message, but
    // an error raised by the callback must keep its type so that the caller can tell the two
    // apart.
    const auto failing = [](const char *, std::size_t) { throw zd::EWriteError("disk full"); };
    zd::StringStream source(blob);
    EXPECT_THROW(AES::DecryptBlobPieces(source, kPhrase, AES::Key128, failing), zd::EWriteError);
    zd::StringStream text(ToHex(blob));
    EXPECT_THROW(AES::DecryptHexPieces(text, text.size(), kPhrase, AES::Key128, failing), zd::EWriteError);
}

// ---- DecryptBlobStream ------------------------------------------------------------

TEST(DecryptBlobStream, CutsTheFillAndLandsAtTheDestinationPosition)
{
    const std::string plain = "twenty bytes of text"; // two blocks
    zd::StringStream source(Seal(plain, kPhrase, AES::Key128));
    source.seek(0, zd::SeekOrigin::End); // the blob is read from its start wherever the source stands

    zd::StringStream dest("keep|overwritten and dropped beyond the plaintext");
    // Output starts after "keep|". The old text behind it is longer than the 20 bytes written, so
    // the destination must also be shortened, to 25 bytes in all.
    dest.setPosition(5);
    EXPECT_TRUE(AES::DecryptBlobStream(source, kPhrase, &dest, AES::Key128));
    EXPECT_EQ(dest.dataString(), "keep|" + plain);
    // The position goes back to where the plaintext starts, so the caller can read it without
    // seeking.
    EXPECT_EQ(dest.position(), 5);

    zd::MemoryStream fresh;
    // Any position will do here; 13 lies inside the first block and would garble the result if
    // decryption began there.
    source.setPosition(13);
    EXPECT_TRUE(AES::DecryptBlobStream(source, kPhrase, &fresh, AES::Key128));
    EXPECT_EQ(fresh.size(), 20);
    EXPECT_EQ(fresh.position(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(fresh.data()), 20), plain);
}

struct KeyCase {
    AES::KeySize keySize;
    std::string phrase;
    std::string equivalent; // a phrase that must make the same key
};

// The blob is sealed with the equivalent phrase and opened with the original one, so the plaintext
// returns only if both make the same key. A phrase longer than the key is cut to 16, 24 or 32
// bytes, as "TAIL" shows, and trailing zero bytes make no difference to a short one.
TEST(DecryptBlobStream, KeyPreparationForEveryKeySize)
{
    const KeyCase cases[] = {
        {AES::Key128, "0123456789abcdefTAIL", "0123456789abcdef"},
        {AES::Key192, "0123456789abcdef01234567TAIL", "0123456789abcdef01234567"},
        {AES::Key256, std::string(40, '\xE9'), std::string(32, '\xE9')},
        {AES::Key128, "short", std::string("short\0\0\0", 8)},
        {AES::Key256, "", std::string(32, '\0')},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.keySize);
        zd::StringStream source(Seal("the plaintext, any length", c.equivalent, c.keySize));
        zd::StringStream dest;
        AES::DecryptBlobStream(source, c.phrase, &dest, c.keySize);
        EXPECT_EQ(dest.dataString(), "the plaintext, any length");
    }
}

// The decoder's own errors are of the base class itself, not of a subclass.
void ExpectBaseError(zd::Stream &source, zd::Stream *dest, const char *message)
{
    try {
        AES::DecryptBlobStream(source, kPhrase, dest, AES::Key128);
        ADD_FAILURE() << "no error";
    } catch (const zd::Exception &e) {
        // The handler would also accept subclasses. Since e is a reference, typeid gives the type
        // actually thrown and so rules them out.
        EXPECT_EQ(typeid(e), typeid(zd::Exception));
        EXPECT_STREQ(e.what(), message);
    }
}

// Every failure inside the guard surfaces with one message.
void ExpectDecryptStreamError(zd::Stream &source, zd::Stream *dest)
{
    ExpectBaseError(source, dest, "Decrypt stream error.");
}

struct BadBlobCase {
    const char *name;
    std::string blob;
};

TEST(DecryptBlobStream, MalformedBlobsFailWithOneMessage)
{
    // Eight length bytes and two blocks make 40 bytes. Cutting at 30 leaves 22 bytes after the
    // length, which is no whole number of blocks.
    const std::string good = Seal(std::string(20, 'x'), kPhrase, AES::Key128);
    // In the last three cases the blocks are sound and only the stored length is wrong. 33 is one
    // more than the 32 bytes present, and the largest 64-bit value would overflow if anything were
    // added to it.
    const BadBlobCase cases[] = {
        {"empty", ""},
        {"shortLength", good.substr(0, 5)},
        {"lengthOnly", good.substr(0, 8)},
        {"raggedBlocks", good.substr(0, 30)},
        {"negativeLength", Seal(std::string(20, 'x'), kPhrase, AES::Key128, -1 - 0x7fffffffLL)},
        {"lengthBeyondBlocks", Seal(std::string(20, 'x'), kPhrase, AES::Key128, 33)},
        {"hugeLength", Seal(std::string(20, 'x'), kPhrase, AES::Key128, 0x7fffffffffffffffLL)},
    };
    for (const BadBlobCase &c : cases) {
        SCOPED_TRACE(c.name);
        zd::StringStream source(c.blob);
        zd::StringStream dest("untouched");
        dest.setPosition(3);
        ExpectDecryptStreamError(source, &dest);
        // Each is refused before Dest sees a byte; above all, a length beyond
        // the blocks must not let undecrypted bytes pass for plaintext.
        EXPECT_EQ(dest.dataString(), "untouched");
        EXPECT_EQ(dest.position(), 3);
        // The piecewise form refuses each before its first piece.
        zd::StringStream again(c.blob);
        // Set by the callback even for an empty piece, so it shows whether the callback ran at all
        // and not just whether data came.
        bool written = false;
        try {
            AES::DecryptBlobPieces(again, kPhrase, AES::Key128, [&](const char *, std::size_t) { written = true; });
            ADD_FAILURE() << "no error in pieces";
        } catch (const zd::Exception &e) {
            EXPECT_STREQ(e.what(), AES::kDecryptStreamError);
        }
        EXPECT_FALSE(written);
    }
}

TEST(DecryptBlobStream, LengthEqualToAllBlocksIsAccepted)
{
    // The upper limit is inclusive: 16 stored bytes in one block are valid, with no fill to cut.
    zd::StringStream source(Seal(std::string(16, 'y'), kPhrase, AES::Key128, 16));
    zd::StringStream dest;
    EXPECT_TRUE(AES::DecryptBlobStream(source, kPhrase, &dest, AES::Key128));
    EXPECT_EQ(dest.dataString(), std::string(16, 'y'));
}

TEST(DecryptBlobStream, MissingDestinationIsReportedBeforeTheSourceIsTouched)
{
    zd::StringStream source(Seal("abc", kPhrase, AES::Key128));
    // An arbitrary position away from the start, so that a rewind as well as a read would be
    // noticed.
    source.setPosition(7);
    // A missing destination keeps a message of its own and is not folded into "Decrypt stream
    // error."
    ExpectBaseError(source, nullptr, "Dest stream not created.");
    EXPECT_EQ(source.position(), 7);
}

// A destination that refuses a block's write, or accepts every block and then
// refuses to have its size set: both are reported like any other failure.
class StubbornStream final : public zd::Stream {
public:
    explicit StubbornStream(bool refuseWrites) : m_refuseWrites(refuseWrites) {}
    std::int64_t read(void *buffer, std::int64_t count) override { return m_inner.read(buffer, count); }
    std::int64_t write(const void *buffer, std::int64_t count) override
    {
        // Refusal is reported as zero bytes written, not as an exception, so the decoder has to
        // check the count itself.
        return m_refuseWrites ? 0 : m_inner.write(buffer, count);
    }
    std::int64_t seek(std::int64_t offset, zd::SeekOrigin origin) override { return m_inner.seek(offset, origin); }
    // Matters only when writes are accepted: "abc" is written as a full block of 16 bytes, and
    // cutting it to 3 needs this call.
    void setSize(std::int64_t) override { throw zd::EStreamError("Stream write error"); }

private:
    bool m_refuseWrites;
    zd::StringStream m_inner;
};

TEST(DecryptBlobStream, DestinationFailureBecomesDecryptStreamError)
{
    for (const bool refuseWrites : {true, false}) {
        SCOPED_TRACE(refuseWrites ? "write refused" : "size refused");
        zd::StringStream source(Seal("abc", kPhrase, AES::Key128));
        StubbornStream dest(refuseWrites);
        ExpectDecryptStreamError(source, &dest);
    }
}

} // namespace
