/*
 * Checks the block decryption layer at three levels: single blocks, key schedules and whole stream
 * spans. Blocks and schedules are held against the FIPS-197 values, with a slow bytewise
 * InvMixColumns as a second opinion, and random keys are held against OpenSSL. The span tests
 * encrypt a counting pattern, so the output shows which source bytes were decrypted, and they also
 * pin down the stream positions and what is left in the destination after an error.
 */
#include "crypto/ElAES.h"

#include "tests/support/BlobFixture.h"

#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using zdtest::FromHex;
using zdtest::ToHex;

namespace {

// Turns hex into a fixed array. A wrong length is reported but does not stop the test, so the copy
// is bounded by the shorter size and any missing bytes stay zero.
template <std::size_t N>
std::array<std::uint8_t, N> Bytes(const std::string &hex)
{
    const std::string raw = FromHex(hex);
    std::array<std::uint8_t, N> out{};
    EXPECT_EQ(raw.size(), N);
    std::memcpy(out.data(), raw.data(), std::min(raw.size(), N));
    return out;
}

std::string Hex(const ElAES::AesBlock &b)
{
    // Lower case, to match the way the expected plaintexts are written.
    return ToHex(std::string(b.begin(), b.end()), false);
}

// FIPS-197 lists words with the first key byte on the left; ours hold it in
// the low byte.
std::uint32_t FromListed(std::uint32_t listed)
{
    // The listed word 0x2b7e1516 becomes 0x16157e2b, which puts the first key byte, 2b, lowest.
    return __builtin_bswap32(listed);
}

// Multiplies in the AES field by shift and add, where adding is XOR. Each turn adds a if the
// current bit of b is set, then doubles a; a bit shifted out at the top is folded back in with
// 0x1B. Mul(0x80, 2) skips bit 0, doubles 0x80 to 0x1B, and adds that for bit 1, giving 0x1B.
std::uint8_t Mul(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t p = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & (1 << i))
            p ^= a;
        a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    }
    return p;
}

// InvMixColumns of one column, byte by byte as the standard writes it.
std::uint32_t InvMixColumnReference(std::uint32_t w)
{
    std::uint8_t a[4];
    // Row 0 is the low byte, the same order in which the key words are held.
    for (int r = 0; r < 4; ++r)
        a[r] = static_cast<std::uint8_t>(w >> (8 * r));
    std::uint32_t out = 0;
    for (int r = 0; r < 4; ++r) {
        // The four factors rotate with the row, and the index wraps round: for row 3 they apply to
        // a[3], a[0], a[1] and a[2], in that order.
        const std::uint8_t b = Mul(a[r], 0x0E) ^ Mul(a[(r + 1) % 4], 0x0B) ^ Mul(a[(r + 2) % 4], 0x0D) ^
                               Mul(a[(r + 3) % 4], 0x09);
        out |= std::uint32_t{b} << (8 * r);
    }
    return out;
}

// ---- FIPS-197 vectors --------------------------------------------------------

struct VectorCase {
    // Becomes part of the generated test name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    const char *key;
    const char *cipher;
    const char *plain;
};

const VectorCase kVectors[] = {
    {"C1_128", "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a",
     "00112233445566778899aabbccddeeff"},
    {"C2_192", "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191",
     "00112233445566778899aabbccddeeff"},
    {"C3_256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "8ea2b7ca516745bfeafc49904b496089", "00112233445566778899aabbccddeeff"},
    {"B_128", "2b7e151628aed2a6abf7158809cf4f3c", "3925841d02dc09fbdc118597196a0b32",
     "3243f6a8885a308d313198a2e0370734"},
};

class FipsVector : public ::testing::TestWithParam<VectorCase> {};

// Key and Schedule must belong to the same key length; the number of key bytes expected in the
// text is taken from the Key type.
template <class Key, class Schedule>
void CheckVector(const VectorCase &c)
{
    const Key key = Bytes<std::tuple_size_v<Key>>(c.key);
    Schedule rk;
    ElAES::ExpandDecryptionKey(key, rk);
    const ElAES::AesBlock in = Bytes<16>(c.cipher);
    ElAES::AesBlock out{};
    ElAES::DecryptBlock(in, rk, out);
    EXPECT_EQ(Hex(out), c.plain);

    // In place, the block has to be read in full before any of it is overwritten; otherwise later
    // columns would mix in finished output.
    ElAES::AesBlock same = in; // the same block as input and output
    ElAES::DecryptBlock(same, rk, same);
    EXPECT_EQ(Hex(same), c.plain);
}

TEST_P(FipsVector, DecryptsToThePlaintextAlsoInPlace)
{
    const VectorCase &c = GetParam();
    // Counts hex digits, two to a byte, so 32, 48 and 64 digits stand for keys of 16, 24 and 32
    // bytes. A key of some other length would land in the default branch and be reported there by
    // the size check in Bytes.
    switch (std::strlen(c.key)) {
    case 32:
        CheckVector<ElAES::CipherKey128, ElAES::RoundKeys128>(c);
        break;
    case 48:
        CheckVector<ElAES::CipherKey192, ElAES::RoundKeys192>(c);
        break;
    default:
        CheckVector<ElAES::CipherKey256, ElAES::RoundKeys256>(c);
    }
}

INSTANTIATE_TEST_SUITE_P(Appendix, FipsVector, ::testing::ValuesIn(kVectors),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Key schedule: FIPS-197 Appendix A.1 --------------------------------------

const std::uint32_t kA1Words[44] = {
    0x2b7e1516, 0x28aed2a6, 0xabf71588, 0x09cf4f3c, 0xa0fafe17, 0x88542cb1, 0x23a33939, 0x2a6c7605, 0xf2c295f2,
    0x7a96b943, 0x5935807a, 0x7359f67f, 0x3d80477d, 0x4716fe3e, 0x1e237e44, 0x6d7a883b, 0xef44a541, 0xa8525b7f,
    0xb671253b, 0xdb0bad00, 0xd4d1c6f8, 0x7c839d87, 0xcaf2b8bc, 0x11f915bc, 0x6d88a37a, 0x110b3efd, 0xdbf98641,
    0xca0093fd, 0x4e54f70e, 0x5f5fc9f3, 0x84a64fb2, 0x4ea6dc4f, 0xead27321, 0xb58dbad2, 0x312bf560, 0x7f8d292f,
    0xac7766f3, 0x19fadc21, 0x28d12941, 0x575c006e, 0xd014f9a8, 0xc9ee2589, 0xe13f0cc8, 0xb6630ca6,
};

// Checks the two steps separately and then together: the plain expansion against the listed words,
// its conversion for decryption against the bytewise reference, and finally the one-call form
// against the result of both.
TEST(KeySchedule, ExpansionAndConversionOfTheAppendixA1Key)
{
    const auto key = Bytes<16>("2b7e151628aed2a6abf7158809cf4f3c");
    ElAES::RoundKeys128 rk;
    ElAES::ExpandCipherKey(key, rk);
    for (int i = 0; i < 44; ++i)
        EXPECT_EQ(rk.w[i], FromListed(kA1Words[i])) << "word " << i;

    ElAES::ConvertRoundKeys(rk);
    for (int i = 0; i < 44; ++i) {
        const std::uint32_t listed = FromListed(kA1Words[i]);
        // Ten rounds need eleven round keys of four words, 44 in all. The first and the last round
        // key, words 0 to 3 and 40 to 43, are left as expanded; words 4 to 39 go through
        // InvMixColumns.
        const bool outerRoundKey = i < 4 || i >= 40;
        EXPECT_EQ(rk.w[i], outerRoundKey ? listed : InvMixColumnReference(listed)) << "word " << i;
    }

    ElAES::RoundKeys128 direct;
    ElAES::ExpandDecryptionKey(key, direct);
    EXPECT_EQ(direct.w, rk.w);
}

// The longer schedules carry surplus words past what the cipher reads; they
// must be computed as the expansion rule says, not left as garbage.
TEST(KeySchedule, LongerKeysCompleteTheirLastGroup)
{
    const auto key192 = Bytes<24>("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b");
    ElAES::RoundKeys192 rk192;
    ElAES::ExpandCipherKey(key192, rk192);
    EXPECT_EQ(rk192.w[51], FromListed(0x01002202)); // last word listed in Appendix A.2
    // The cipher reads 4 * 13 = 52 words, but the expansion works in groups of six and ends at
    // word 53. That word is not the first of its group, so the plain rule applies: the word six
    // back XOR the one before.
    EXPECT_EQ(rk192.w[53], rk192.w[47] ^ rk192.w[52]);

    const auto key256 = Bytes<32>("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    ElAES::RoundKeys256 rk256;
    ElAES::ExpandCipherKey(key256, rk256);
    EXPECT_EQ(rk256.w[59], FromListed(0x706c631e)); // last word listed in Appendix A.3
    // Here 4 * 15 = 60 words are read and groups of eight run on to word 63, which is the word
    // eight back XOR the one before.
    EXPECT_EQ(rk256.w[63], rk256.w[55] ^ rk256.w[62]);
}

// ---- OpenSSL as the oracle ---------------------------------------------------------

template <class Key, class Schedule>
void CompareWithOpenSsl(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        Key key;
        unsigned char plain[64];
        ASSERT_EQ(RAND_bytes(key.data(), static_cast<int>(key.size())), 1);
        ASSERT_EQ(RAND_bytes(plain, sizeof plain), 1);
        const std::string plainText(reinterpret_cast<char *>(plain), sizeof plain);
        const std::string cipher = zdtest::EncryptEcb(plainText, std::string(key.begin(), key.end()));

        Schedule rk;
        ElAES::ExpandDecryptionKey(key, rk);
        ElAES::AesBlock block;
        std::memcpy(block.data(), cipher.data(), 16);
        ElAES::DecryptBlock(block, rk, block);
        // The key is printed because it is random; without it a failure could not be repeated.
        ASSERT_EQ(0, std::memcmp(block.data(), plain, 16)) << "key " << ToHex(std::string(key.begin(), key.end()));

        zd::StringStream source(cipher);
        zd::StringStream dest;
        // A count of 0 means the whole source.
        ElAES::DecryptStreamEcb(source, 0, key, dest);
        ASSERT_EQ(dest.dataString(), plainText);
    }
}

TEST(OpenSslOracle, RandomKeysAndBlocksOfEveryKeyLength)
{
    CompareWithOpenSsl<ElAES::CipherKey128, ElAES::RoundKeys128>(300);
    CompareWithOpenSsl<ElAES::CipherKey192, ElAES::RoundKeys192>(300);
    CompareWithOpenSsl<ElAES::CipherKey256, ElAES::RoundKeys256>(300);
}

// ---- Span decryption -------------------------------------------------------------

const ElAES::CipherKey128 kSpanKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// size bytes whose decryption under kSpanKey is the pattern 0, 1, 2, ... so
// any slice of the output tells which source bytes it came from.
std::string Pattern(std::size_t size)
{
    std::string s(size, '\0');
    // Values wrap after 256 bytes; the sizes used here stay at 64 or below, so each byte value
    // occurs only once.
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(i);
    return s;
}

std::string EncryptedPattern(std::size_t size)
{
    std::string plain = Pattern(size);
    // Rounds down to whole blocks: 40 bytes give 32 encrypted ones and a tail of 8.
    const std::size_t whole = size / 16 * 16;
    std::string cipher =
        zdtest::EncryptEcb(plain.substr(0, whole), std::string(kSpanKey.begin(), kSpanKey.end()));
    return cipher + plain.substr(whole); // a ragged tail stays as it is; it must never be decrypted
}

struct SpanCase {
    const char *name;
    std::size_t sourceSize;
    std::int64_t startPosition;
    std::int32_t count;
    bool invalidSize;
    // Must not exceed sourceSize, or taking the slice of the expected pattern would throw; refused
    // cases use 0 with a length of 0.
    std::size_t decryptedFrom; // where in the source the decrypted span starts
    std::size_t decryptedLength;
    std::int64_t positionAfter;
};

// Count 0 rewinds and takes the whole source. Any other count is first cut to what remains, and
// only then must it be a multiple of 16. So 20 with 48 bytes left stays 20 and is refused, while
// 20 with 16 left becomes 16 and is accepted. Having nothing left at the exact end is no error,
// but standing beyond the end is. A refusal reads nothing, yet the rewind for count 0 has already
// happened.
const SpanCase kSpans[] = {
    {"CountZeroInTheMiddleTakesAllFromTheStart", 64, 32, 0, false, 0, 64, 64},
    {"CountBeyondTheRemainderTakesTheRemainder", 64, 16, 1000, false, 16, 48, 64},
    {"CountZeroOnAnEmptySource", 0, 0, 0, false, 0, 0, 0},
    {"ExactCount", 64, 16, 32, false, 16, 32, 48},
    {"Count20WithMoreLeftIsRefusedBeforeReading", 64, 16, 20, true, 0, 0, 16},
    {"Count20WithSixteenLeftIsCutToOneBlock", 48, 32, 20, false, 32, 16, 48},
    {"CountZeroOnTwentyBytesRewindsThenRefuses", 20, 10, 0, true, 0, 0, 0},
    {"RemainderNotAWholeBlock", 40, 0, 100, true, 0, 0, 0},
    {"SourceAtItsEnd", 32, 32, 16, false, 0, 0, 32},
    {"NegativeCount", 64, 0, -16, true, 0, 0, 0},
    {"SourceBeyondItsEnd", 32, 48, 16, true, 0, 0, 48},
};

class Span : public ::testing::TestWithParam<SpanCase> {};

TEST_P(Span, DecryptsExactlyTheDescribedBytes)
{
    const SpanCase &c = GetParam();
    zd::StringStream source(EncryptedPattern(c.sourceSize));
    source.setPosition(c.startPosition);
    zd::StringStream dest("prefix");
    // Starts at the end of the prefix, so that output written at position 0 would damage it and be
    // noticed.
    dest.seek(0, zd::SeekOrigin::End);

    if (c.invalidSize) {
        try {
            ElAES::DecryptStreamEcb(source, c.count, kSpanKey, dest);
            FAIL() << "no error";
        } catch (const ElAES::EAESError &e) {
            EXPECT_STREQ(e.what(), "Invalid buffer size for decryption");
        }
    } else {
        ElAES::DecryptStreamEcb(source, c.count, kSpanKey, dest);
    }
    // These checks serve both outcomes: a refused span has length 0, so the destination must still
    // hold just the prefix, with its position at 6.
    EXPECT_EQ(dest.dataString(), "prefix" + Pattern(c.sourceSize).substr(c.decryptedFrom, c.decryptedLength));
    EXPECT_EQ(dest.position(), static_cast<std::int64_t>(6 + c.decryptedLength));
    EXPECT_EQ(source.position(), c.positionAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, Span, ::testing::ValuesIn(kSpans),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Span, ScheduleEntryMatchesKeyEntryAndEqualBlocksStayEqual)
{
    const std::string block = EncryptedPattern(16);
    // Two identical cipher blocks must give identical plaintext, which would fail if any state
    // carried over from one block to the next.
    zd::StringStream source(block + block);
    zd::StringStream dest;
    ElAES::RoundKeys128 rk;
    ElAES::ExpandDecryptionKey(kSpanKey, rk);
    ElAES::DecryptStreamEcb(source, 32, rk, dest);
    EXPECT_EQ(dest.dataString(), Pattern(16) + Pattern(16));
}

// A stream whose reported size promises more than it delivers, or that takes
// only so many bytes before refusing.
class LimitedStream final : public zd::Stream {
public:
    LimitedStream(std::string data, std::int64_t claimedSize, std::int64_t writeLimit)
        : m_inner(std::move(data)), m_claimedSize(claimedSize), m_writeLimit(writeLimit)
    {
    }
    std::int64_t read(void *buffer, std::int64_t count) override { return m_inner.read(buffer, count); }
    std::int64_t write(const void *buffer, std::int64_t count) override
    {
        // Room is measured from the current position and never goes below zero. With a limit of
        // 16, the first 16 bytes are taken and a further write returns 0, a short count instead of
        // an exception.
        const std::int64_t room = std::max<std::int64_t>(0, m_writeLimit - m_inner.position());
        return m_inner.write(buffer, std::min(count, room));
    }
    std::int64_t seek(std::int64_t offset, zd::SeekOrigin origin) override { return m_inner.seek(offset, origin); }
    void setSize(std::int64_t newSize) override { m_inner.setSize(newSize); }
    // Deliberately independent of the data held, so a source can pass the size check and still run
    // dry.
    std::int64_t size() override { return m_claimedSize; }
    const std::string &data() const { return m_inner.dataString(); }

private:
    zd::StringStream m_inner;
    std::int64_t m_claimedSize;
    std::int64_t m_writeLimit;
};

TEST(Span, ShortReadKeepsTheWholeBlocksThenRaises)
{
    // The claimed 64 bytes are a multiple of 16 and get past the size check. Two blocks can be
    // read, then only 8 bytes remain for the third, so the error is a read error and not an
    // EAESError.
    LimitedStream source(EncryptedPattern(40), 64, 0); // 40 bytes where 64 were promised
    zd::StringStream dest;
    try {
        ElAES::DecryptStreamEcb(source, 0, kSpanKey, dest);
        FAIL() << "no error";
    } catch (const zd::EStreamError &e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    // The 32 bytes already decrypted stay in the destination; nothing is rolled back, and no part
    // of the broken block is written.
    EXPECT_EQ(dest.dataString(), Pattern(32));
}

TEST(Span, ShortWriteRaisesAfterTheBlocksThatFit)
{
    zd::StringStream source(EncryptedPattern(48));
    // Takes one block of the three.
    LimitedStream dest("", 0, 16);
    try {
        ElAES::DecryptStreamEcb(source, 0, kSpanKey, dest);
        FAIL() << "no error";
    } catch (const zd::EStreamError &e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
    // As with a short read, what was written before the error remains.
    EXPECT_EQ(dest.data(), Pattern(16));
}

} // namespace
