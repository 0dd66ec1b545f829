// Decryption throughput of ElAES against OpenSSL's EVP AES-ECB over the same
// bytes, measured in the same run, and the cost of the stream span routine
// over a raw block loop. OpenSSL uses AES-NI where the processor has it; run
// with OPENSSL_ia32cap="~0x200000200000000" to compare with its table-based
// software path instead.
//
// Usage: bench_crypto [megabytes] [repetitions]

#include "crypto/AES.h"
#include "crypto/ElAES.h"
#include "runtime/Streams.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <time.h>

namespace {

// CPU time of this thread: steadier than wall time on a shared machine.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double bestOf(int repetitions, const std::function<void()> &work)
{
    // Larger than any real timing, so the first run replaces it. With no repetitions it would be
    // returned as it is; main passes at least 1.
    double best = 1e30;
    for (int i = 0; i < repetitions; ++i) {
        const double start = cpuSeconds();
        work();
        best = std::min(best, cpuSeconds() - start);
    }
    return best;
}

// A xorshift generator with a fixed seed: every call yields the same sequence, so runs are
// comparable and a shorter result is a prefix of a longer one. The seed must not be zero, because
// the shifts and XORs would then leave the state at zero.
std::string pseudoRandom(std::size_t size)
{
    std::string s(size, '\0');
    std::uint32_t x = 0x9E3779B9u;
    for (char &c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

const EVP_CIPHER *evpCipher(std::size_t keyBytes)
{
    return keyBytes == 16 ? EVP_aes_128_ecb() : keyBytes == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
}

// Decrypts the whole of in with one update call. The caller must size out to in.size() beforehand,
// as the bytes are written straight into its storage.
void openSslDecrypt(const std::string &key, const std::string &in, std::string &out)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_DecryptInit_ex(ctx, evpCipher(key.size()), nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                       nullptr);
    // With padding on, OpenSSL would hold back the last block until a final call. Off, the update
    // delivers every block of an input that is a multiple of 16 bytes.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                      reinterpret_cast<const unsigned char *>(in.data()), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
}

// Decrypts the same bytes with the same key in three ways, times each and compares the outputs.
// Key and Schedule must belong to the same AES size.
template <class Key, class Schedule>
void measure(const char *name, const std::string &cipher, int repetitions)
{
    Key key;
    const std::string keyBytes = pseudoRandom(key.size());
    std::memcpy(key.data(), keyBytes.data(), key.size());
    const double megabytes = cipher.size() / 1e6;

    std::string viaOpenSsl(cipher.size(), '\0');
    const double tOpenSsl = bestOf(repetitions, [&] { openSslDecrypt(keyBytes, cipher, viaOpenSsl); });

    Schedule schedule;
    // Expanded once, outside the timer, so the block figure covers the loop alone, while the
    // OpenSSL figure includes making its context and setting the key.
    ElAES::ExpandDecryptionKey(key, schedule);
    std::string viaBlocks(cipher.size(), '\0');
    const double tBlocks = bestOf(repetitions, [&] {
        // Each step reads a full 16 bytes, so the size must be a multiple of 16; main's whole
        // mebibytes are (1 MiB is 65,536 blocks).
        for (std::size_t i = 0; i < cipher.size(); i += 16) {
            ElAES::AesBlock block;
            std::memcpy(block.data(), cipher.data() + i, 16);
            ElAES::DecryptBlock(block, schedule, block);
            std::memcpy(viaBlocks.data() + i, block.data(), 16);
        }
    });

    zd::StringStream source(cipher);
    zd::MemoryStream dest;
    const double tStream = bestOf(repetitions, [&] {
        // Every repetition starts with an empty output; the clearing is part of the measured time.
        dest.clear();
        ElAES::DecryptStreamEcb(source, 0, key, dest);
    });

    // Checking against OpenSSL keeps a fast but wrong result from passing unnoticed. A difference
    // only marks the printed line; the exit status stays 0.
    const bool agree = viaBlocks == viaOpenSsl &&
                       std::memcmp(dest.data(), viaOpenSsl.data(), viaOpenSsl.size()) == 0;
    // Speed is the inverse of time, so the ratios are times turned over: 10 ms for OpenSSL and 20
    // ms for the blocks print 0.50. MB here means 10^6 bytes, so 16 MiB count as 16.8 MB.
    std::printf("%-7s  OpenSSL %8.1f MB/s   blocks %7.1f MB/s   stream %7.1f MB/s   "
                "speed blocks:OpenSSL %.2f  stream:blocks %.2f%s\n",
                name, megabytes / tOpenSsl, megabytes / tBlocks, megabytes / tStream, tOpenSsl / tBlocks,
                tBlocks / tStream, agree ? "" : "  RESULTS DIFFER");
}

} // namespace

int main(int argc, char **argv)
{
    // Text that is not a number reads as 0 and is raised to 1, as are negative values.
    const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 16;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string cipher = pseudoRandom(static_cast<std::size_t>(megabytes) << 20);

    std::printf("Decrypting %d MiB, best of %d (CPU time)\n",
                megabytes, repetitions);
    measure<ElAES::CipherKey128, ElAES::RoundKeys128>("AES-128", cipher, repetitions);
    measure<ElAES::CipherKey192, ElAES::RoundKeys192>("AES-192", cipher, repetitions);
    measure<ElAES::CipherKey256, ElAES::RoundKeys256>("AES-256", cipher, repetitions);

    // The About picture as the window loads it: a blob of a typical size.
    std::string blob(8, '\0');
    const std::size_t pictureBytes = 32 * 1024;
    // The size goes in low byte first: 32,768 is 0x8000, so the bytes are 0x00 and 0x80 and the
    // other six stay zero. Only two bytes are filled, which limits pictureBytes to 65,535.
    blob[0] = static_cast<char>(pictureBytes & 0xFF);
    blob[1] = static_cast<char>(pictureBytes >> 8);
    blob += pseudoRandom(pictureBytes);
    zd::StringStream source(blob);
    zd::MemoryStream dest;
    const int calls = 200;
    const double t = bestOf(repetitions, [&] {
        for (int i = 0; i < calls; ++i) {
            dest.clear();
            AES::DecryptBlobStream(source, "fifteen byte pw", &dest, AES::Key128);
        }
    });
    // t covers all 200 calls: 0.02 s would print as 100.0 us per call.
    std::printf("DecryptBlobStream of a 32 KiB picture: %.1f us per call\n", t / calls * 1e6);
    return 0;
}
