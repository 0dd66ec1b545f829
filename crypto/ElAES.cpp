#include "ElAES.h"

#include <algorithm>
#include <bit>

namespace ElAES {
namespace {

// ---- Constant tables, derived at compile time from the field arithmetic ----
// Deriving them from the rules of GF(2^8) instead of pasting 4 KB of hex means
// a typo cannot hide in them; the static_asserts pin a few known entries.

constexpr std::uint8_t xtime(std::uint8_t b)
{
    return static_cast<std::uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1B : 0x00));
}

constexpr std::uint8_t gmul(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t product = 0;
    while (b) {
        if (b & 1)
            product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

// The multiplicative inverse is x^254; zero maps to zero as the S-box requires.
constexpr std::uint8_t ginv(std::uint8_t x)
{
    std::uint8_t result = 1;
    std::uint8_t base = x;
    for (int e = 254; e; e >>= 1) {
        if (e & 1)
            result = gmul(result, base);
        base = gmul(base, base);
    }
    return x ? result : 0;
}

constexpr std::uint8_t SubByte(std::uint8_t x)
{
    const std::uint8_t b = ginv(x);
    return static_cast<std::uint8_t>(b ^ std::rotl(b, 1) ^ std::rotl(b, 2) ^ std::rotl(b, 3) ^ std::rotl(b, 4) ^ 0x63);
}

using Table = std::array<std::uint32_t, 256>;

constexpr Table MakeSBox()
{
    Table t{};
    for (int x = 0; x < 256; ++x)
        t[x] = SubByte(static_cast<std::uint8_t>(x));
    return t;
}

constexpr Table kSBox = MakeSBox();

constexpr Table MakeInvSBox()
{
    Table t{};
    for (int x = 0; x < 256; ++x)
        t[kSBox[x]] = static_cast<std::uint32_t>(x);
    return t;
}

constexpr Table kInvSBox = MakeInvSBox();

// One column of InvMixColumns for a byte s entering in row 0, low byte first:
// 0E·s, 09·s, 0D·s, 0B·s. Rows 1 to 3 are the same word rotated left by 8, 16
// and 24 bits, which is why a single 1 KB table is enough.
constexpr Table MakeInvRoundTable()
{
    Table t{};
    for (int x = 0; x < 256; ++x) {
        const auto s = static_cast<std::uint8_t>(kInvSBox[x]);
        t[x] = std::uint32_t{gmul(s, 0x0E)} | std::uint32_t{gmul(s, 0x09)} << 8 | std::uint32_t{gmul(s, 0x0D)} << 16 |
               std::uint32_t{gmul(s, 0x0B)} << 24;
    }
    return t;
}

constexpr Table kInvRoundTable = MakeInvRoundTable();

constexpr std::array<std::uint32_t, 31> MakeRoundConstants()
{
    std::array<std::uint32_t, 31> t{};
    std::uint8_t power = 1;
    for (std::size_t i = 1; i < t.size(); ++i) {
        t[i] = power;
        power = xtime(power);
    }
    return t;
}

constexpr std::array<std::uint32_t, 31> kRoundConstants = MakeRoundConstants();

static_assert(kSBox[0x00] == 0x63 && kSBox[0x53] == 0xED && kSBox[0xFF] == 0x16);
static_assert(kInvSBox[0x00] == 0x52 && kInvSBox[0x63] == 0x00 && kInvSBox[0xFF] == 0x7D);
static_assert(kInvRoundTable[0x00] == 0x50A7F451); // the well-known 0x51F4A750 with its bytes reversed
static_assert(kRoundConstants[0] == 0 && kRoundConstants[1] == 0x01 && kRoundConstants[9] == 0x1B &&
              kRoundConstants[10] == 0x36);
static_assert(sizeof(kInvRoundTable) == 1024);

// ---- Key schedule ----------------------------------------------------------

constexpr std::uint32_t SubWord(std::uint32_t w)
{
    return kSBox[w & 0xFF] | kSBox[(w >> 8) & 0xFF] << 8 | kSBox[(w >> 16) & 0xFF] << 16 | kSBox[w >> 24] << 24;
}

inline std::uint32_t LoadWord(const std::uint8_t *p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

inline void StoreWord(std::uint8_t *p, std::uint32_t w)
{
    p[0] = static_cast<std::uint8_t>(w);
    p[1] = static_cast<std::uint8_t>(w >> 8);
    p[2] = static_cast<std::uint8_t>(w >> 16);
    p[3] = static_cast<std::uint8_t>(w >> 24);
}

template <std::size_t Nk, std::size_t Words>
void Expand(const std::array<std::uint8_t, 4 * Nk> &key, std::array<std::uint32_t, Words> &w)
{
    static_assert(Words % Nk == 0, "the expansion completes whole groups of Nk words");
    for (std::size_t i = 0; i < Nk; ++i)
        w[i] = LoadWord(key.data() + 4 * i);
    for (std::size_t i = Nk; i < Words; ++i) {
        std::uint32_t t = w[i - 1];
        if (i % Nk == 0)
            t = SubWord(std::rotr(t, 8)) ^ kRoundConstants[i / Nk]; // RotWord is a right rotation in this byte order
        else if (Nk == 8 && i % 8 == 4)
            t = SubWord(t);
        w[i] = w[i - Nk] ^ t;
    }
}

// Doubles all four bytes in GF(2^8) at once.
constexpr std::uint32_t Double(std::uint32_t v)
{
    const std::uint32_t high = v & 0x80808080u;
    return ((v & 0x7F7F7F7Fu) << 1) ^ ((high - (high >> 7)) & 0x1B1B1B1Bu);
}

constexpr std::uint32_t InvMixColumn(std::uint32_t w)
{
    const std::uint32_t w2 = Double(w);
    const std::uint32_t w4 = Double(w2);
    const std::uint32_t w8 = Double(w4);
    const std::uint32_t w9 = w ^ w8;
    return (w2 ^ w4 ^ w8) ^ std::rotr(w9 ^ w2, 8) ^ std::rotr(w9 ^ w4, 16) ^ std::rotl(w9, 8);
}

template <std::size_t Nr, std::size_t Words>
void Convert(std::array<std::uint32_t, Words> &w)
{
    for (std::size_t i = 4; i < 4 * Nr; ++i)
        w[i] = InvMixColumn(w[i]);
}

// ---- Block decryption --------------------------------------------------------

// One round of the equivalent inverse cipher: InvShiftRows and InvSubBytes
// through the byte selection, InvMixColumns through the table, then the
// converted round key.
[[gnu::always_inline]] inline void InvRound(const std::uint32_t (&s)[4], std::uint32_t (&t)[4], const std::uint32_t *rk)
{
    const auto &T = kInvRoundTable;
    t[0] = T[s[0] & 0xFF] ^ std::rotl(T[(s[3] >> 8) & 0xFF], 8) ^ std::rotl(T[(s[2] >> 16) & 0xFF], 16) ^
           std::rotl(T[s[1] >> 24], 24) ^ rk[0];
    t[1] = T[s[1] & 0xFF] ^ std::rotl(T[(s[0] >> 8) & 0xFF], 8) ^ std::rotl(T[(s[3] >> 16) & 0xFF], 16) ^
           std::rotl(T[s[2] >> 24], 24) ^ rk[1];
    t[2] = T[s[2] & 0xFF] ^ std::rotl(T[(s[1] >> 8) & 0xFF], 8) ^ std::rotl(T[(s[0] >> 16) & 0xFF], 16) ^
           std::rotl(T[s[3] >> 24], 24) ^ rk[2];
    t[3] = T[s[3] & 0xFF] ^ std::rotl(T[(s[2] >> 8) & 0xFF], 8) ^ std::rotl(T[(s[1] >> 16) & 0xFF], 16) ^
           std::rotl(T[s[0] >> 24], 24) ^ rk[3];
}

[[gnu::always_inline]] inline void FirstRound(const AesBlock &in, std::uint32_t (&s)[4], const std::uint32_t *rk)
{
    s[0] = LoadWord(in.data()) ^ rk[0];
    s[1] = LoadWord(in.data() + 4) ^ rk[1];
    s[2] = LoadWord(in.data() + 8) ^ rk[2];
    s[3] = LoadWord(in.data() + 12) ^ rk[3];
}

[[gnu::always_inline]] inline void LastRound(const std::uint32_t (&s)[4], AesBlock &out, const std::uint32_t *rk)
{
    const auto &I = kInvSBox;
    // Every output word is computed from s before the first byte of out is
    // written, so out may be the input block.
    const std::uint32_t o0 =
        I[s[0] & 0xFF] ^ I[(s[3] >> 8) & 0xFF] << 8 ^ I[(s[2] >> 16) & 0xFF] << 16 ^ I[s[1] >> 24] << 24 ^ rk[0];
    const std::uint32_t o1 =
        I[s[1] & 0xFF] ^ I[(s[0] >> 8) & 0xFF] << 8 ^ I[(s[3] >> 16) & 0xFF] << 16 ^ I[s[2] >> 24] << 24 ^ rk[1];
    const std::uint32_t o2 =
        I[s[2] & 0xFF] ^ I[(s[1] >> 8) & 0xFF] << 8 ^ I[(s[0] >> 16) & 0xFF] << 16 ^ I[s[3] >> 24] << 24 ^ rk[2];
    const std::uint32_t o3 =
        I[s[3] & 0xFF] ^ I[(s[2] >> 8) & 0xFF] << 8 ^ I[(s[1] >> 16) & 0xFF] << 16 ^ I[s[0] >> 24] << 24 ^ rk[3];
    StoreWord(out.data(), o0);
    StoreWord(out.data() + 4, o1);
    StoreWord(out.data() + 8, o2);
    StoreWord(out.data() + 12, o3);
}

// ---- Span decryption ---------------------------------------------------------

template <class RoundKeys>
void DecryptSpan(zd::Stream &Source, std::int32_t Count, const RoundKeys &roundKeys, zd::Stream &Dest)
{
    std::int64_t count = Count;
    if (count == 0) {
        Source.setPosition(0);
        count = Source.size();
    } else if (count > 0) {
        count = std::min<std::int64_t>(count, Source.size() - Source.position());
    }
    if (count == 0)
        return;
    // A negative count, or a source standing beyond its end, is no span at all.
    if (count < 0 || count % 16 != 0)
        throw EAESError(kInvalidBufferSize);

    AesBlock in;
    AesBlock out;
    for (; count >= 16; count -= 16) {
        if (Source.read(in.data(), 16) != 16)
            throw zd::EStreamError(zd::kStreamReadError);
        DecryptBlock(in, roundKeys, out);
        if (Dest.write(out.data(), 16) != 16)
            throw zd::EStreamError(zd::kStreamWriteError);
    }
}

} // namespace

void ExpandCipherKey(const CipherKey128 &key, RoundKeys128 &roundKeys)
{
    Expand<4>(key, roundKeys.w);
}

void ExpandCipherKey(const CipherKey192 &key, RoundKeys192 &roundKeys)
{
    Expand<6>(key, roundKeys.w);
}

void ExpandCipherKey(const CipherKey256 &key, RoundKeys256 &roundKeys)
{
    Expand<8>(key, roundKeys.w);
}

void ConvertRoundKeys(RoundKeys128 &roundKeys)
{
    Convert<10>(roundKeys.w);
}

void ConvertRoundKeys(RoundKeys192 &roundKeys)
{
    Convert<12>(roundKeys.w);
}

void ConvertRoundKeys(RoundKeys256 &roundKeys)
{
    Convert<14>(roundKeys.w);
}

void ExpandDecryptionKey(const CipherKey128 &key, RoundKeys128 &roundKeys)
{
    ExpandCipherKey(key, roundKeys);
    ConvertRoundKeys(roundKeys);
}

void ExpandDecryptionKey(const CipherKey192 &key, RoundKeys192 &roundKeys)
{
    ExpandCipherKey(key, roundKeys);
    ConvertRoundKeys(roundKeys);
}

void ExpandDecryptionKey(const CipherKey256 &key, RoundKeys256 &roundKeys)
{
    ExpandCipherKey(key, roundKeys);
    ConvertRoundKeys(roundKeys);
}

// The three block routines are spelled out round by round: the state moves
// between s and t so no copy is needed, and with an odd number of inner rounds
// for every key length the last round always reads t.

void DecryptBlock(const AesBlock &in, const RoundKeys128 &roundKeys, AesBlock &out)
{
    const std::uint32_t *rk = roundKeys.w.data();
    std::uint32_t s[4];
    std::uint32_t t[4];
    FirstRound(in, s, rk + 40);
    InvRound(s, t, rk + 36);
    InvRound(t, s, rk + 32);
    InvRound(s, t, rk + 28);
    InvRound(t, s, rk + 24);
    InvRound(s, t, rk + 20);
    InvRound(t, s, rk + 16);
    InvRound(s, t, rk + 12);
    InvRound(t, s, rk + 8);
    InvRound(s, t, rk + 4);
    LastRound(t, out, rk);
}

void DecryptBlock(const AesBlock &in, const RoundKeys192 &roundKeys, AesBlock &out)
{
    const std::uint32_t *rk = roundKeys.w.data();
    std::uint32_t s[4];
    std::uint32_t t[4];
    FirstRound(in, s, rk + 48);
    InvRound(s, t, rk + 44);
    InvRound(t, s, rk + 40);
    InvRound(s, t, rk + 36);
    InvRound(t, s, rk + 32);
    InvRound(s, t, rk + 28);
    InvRound(t, s, rk + 24);
    InvRound(s, t, rk + 20);
    InvRound(t, s, rk + 16);
    InvRound(s, t, rk + 12);
    InvRound(t, s, rk + 8);
    InvRound(s, t, rk + 4);
    LastRound(t, out, rk);
}

void DecryptBlock(const AesBlock &in, const RoundKeys256 &roundKeys, AesBlock &out)
{
    const std::uint32_t *rk = roundKeys.w.data();
    std::uint32_t s[4];
    std::uint32_t t[4];
    FirstRound(in, s, rk + 56);
    InvRound(s, t, rk + 52);
    InvRound(t, s, rk + 48);
    InvRound(s, t, rk + 44);
    InvRound(t, s, rk + 40);
    InvRound(s, t, rk + 36);
    InvRound(t, s, rk + 32);
    InvRound(s, t, rk + 28);
    InvRound(t, s, rk + 24);
    InvRound(s, t, rk + 20);
    InvRound(t, s, rk + 16);
    InvRound(s, t, rk + 12);
    InvRound(t, s, rk + 8);
    InvRound(s, t, rk + 4);
    LastRound(t, out, rk);
}

void DecryptStreamEcb(zd::Stream &Source, std::int32_t Count, const CipherKey128 &key, zd::Stream &Dest)
{
    RoundKeys128 roundKeys;
    ExpandDecryptionKey(key, roundKeys);
    DecryptSpan(Source, Count, roundKeys, Dest);
}

void DecryptStreamEcb(zd::Stream &Source, std::int32_t Count, const CipherKey192 &key, zd::Stream &Dest)
{
    RoundKeys192 roundKeys;
    ExpandDecryptionKey(key, roundKeys);
    DecryptSpan(Source, Count, roundKeys, Dest);
}

void DecryptStreamEcb(zd::Stream &Source, std::int32_t Count, const CipherKey256 &key, zd::Stream &Dest)
{
    RoundKeys256 roundKeys;
    ExpandDecryptionKey(key, roundKeys);
    DecryptSpan(Source, Count, roundKeys, Dest);
}

void DecryptStreamEcb(zd::Stream &Source, std::int32_t Count, const RoundKeys128 &roundKeys, zd::Stream &Dest)
{
    DecryptSpan(Source, Count, roundKeys, Dest);
}

void DecryptStreamEcb(zd::Stream &Source, std::int32_t Count, const RoundKeys192 &roundKeys, zd::Stream &Dest)
{
    DecryptSpan(Source, Count, roundKeys, Dest);
}

void DecryptStreamEcb(zd::Stream &Source, std::int32_t Count, const RoundKeys256 &roundKeys, zd::Stream &Dest)
{
    DecryptSpan(Source, Count, roundKeys, Dest);
}

} // namespace ElAES
