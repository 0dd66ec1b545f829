// Drives the real kqc binary: what it seals must open in the player's loaders,
// and what it unseals must be what was sealed.

#include "crypto/ProtectedResources.h"
#include "runtime/Exceptions.h"

#include "tests/support/BlobFixture.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Here err holds stdout and stderr together, in the order the tool wrote them, and status stays -1
// when the tool was ended by a signal.
struct Outcome {
    int status = -1;
    std::string err;
    long peakKb = 0; // the tool's peak resident memory
};

// Forks and waits with wait4 rather than spawning, because wait4 also reports the resource usage
// of this one child, which is where peakKb comes from. The args are taken by value so that argv
// can point into mutable strings that live until the child has replaced its image.
Outcome RunKqc(std::vector<std::string> args, const fs::path &errFile)
{
    args.insert(args.begin(), KQC_BINARY);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60); // a tool that hangs fails its case instead of the whole run
        // Both streams are duplicated from one descriptor and so share one file offset; opening
        // the file twice would let them overwrite each other. If execv fails, _exit leaves with
        // 127 without running the test process's own exit handlers in the child.
        const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    rusage usage{};
    ::wait4(pid, &wstatus, 0, &usage);
    Outcome run;
    // The alarm survives execv, so a hung tool dies by SIGALRM and arrives here as -1, which none
    // of the expected statuses match.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.peakKb = usage.ru_maxrss;
    std::ifstream in(errFile, std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path &path, const std::string &bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the tool is started.
    std::ofstream(path, std::ios::binary) << bytes;
}

class SealTool : public ::testing::Test {
protected:
    std::string P(const char *name) const { return (m_dir / name).string(); }
    Outcome Kqc(std::vector<std::string> args) const { return RunKqc(std::move(args), m_dir / "output.txt"); }

    zdtest::ScratchFolder m_folder{"zd-seal"};
    // Must stay declared after m_folder: members are initialised in declaration order, and this
    // one asks m_folder for its path.
    const fs::path m_dir = m_folder.path();
};

// Seals with no key options and opens the result with the player's own loaders, once as a file and
// once as hex text, so the defaults of the tool and the player cannot drift apart.
TEST_F(SealTool, DefaultKeysMakeWhatThePlayerReads)
{
    const std::string picture = std::string("\xFF\xD8", 2) + std::string(1000, '\x7F') + "end";
    WriteAll(P("picture.jpg"), picture);
    ASSERT_EQ(Kqc({"seal", P("picture.jpg"), P("picture.apl")}).status, 0);
    zd::MemoryStream dest;
    ASSERT_TRUE(ProtectedResources::LoadProtectedFile(P("picture.apl"), &dest));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(dest.data()), dest.size()), picture);

    const std::string address = "https://zoduduzo.example.org/";
    WriteAll(P("url.txt"), address);
    ASSERT_EQ(Kqc({"seal", "--hex", P("url.txt"), P("url.hex")}).status, 0);
    const std::string hex = ReadAll(P("url.hex"));
    ASSERT_EQ(hex.back(), '\n');
    // The tool ends its hex with a newline, which is cut off so that the decoder gets digits only.
    const std::string text = ProtectedResources::DecryptProtectedText(hex.substr(0, hex.size() - 1));
    EXPECT_EQ(text, address + std::string(3, '\0')); // 29 bytes and zero fill to 32
}

struct RoundTrip {
    const char *name;
    std::string content;
    std::vector<std::string> sealOptions;
    std::vector<std::string> unsealOptions;
    std::string expected; // what unseal gives back
};

// Each case overwrites the same three files. The file form must return the exact content, even
// when empty, while the text form returns it zero-filled to a multiple of 16: "abc" comes back as
// 3 bytes and 13 zeros.
TEST_F(SealTool, SealThenUnsealGivesTheContentBack)
{
    const std::string body = "any bytes \x01\x02\xFE\xFF and more";
    // Between them the cases cover both ways of writing an option (--key-size 192 and
    // --key-size=256), pass phrase hex in either letter case, and unsealing text with --hex given
    // or left out, where the tool has to recognise the form itself.
    const RoundTrip cases[] = {
        {"defaultFile", body, {}, {}, body},
        {"emptyFile", "", {}, {}, ""},
        {"key192", body, {"--key-size", "192", "--pass", "phrase"}, {"--key-size", "192", "--pass", "phrase"}, body},
        {"key256Hex", body, {"--key-size=256", "--pass-hex", "c3a9ff"}, {"--key-size=256", "--pass-hex", "C3A9FF"},
         body},
        {"textDetected", "abc", {"--hex"}, {}, std::string("abc") + std::string(13, '\0')},
        {"textForced", "abc", {"--hex", "--pass", "p"}, {"--hex", "--pass", "p"}, std::string("abc") + std::string(13, '\0')},
    };
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(P("in"), c.content);
        std::vector<std::string> seal = {"seal", P("in"), P("sealed")};
        seal.insert(seal.end(), c.sealOptions.begin(), c.sealOptions.end());
        const Outcome sealed = Kqc(seal);
        ASSERT_EQ(sealed.status, 0) << sealed.err;
        std::vector<std::string> unseal = {"unseal", P("sealed"), P("out")};
        unseal.insert(unseal.end(), c.unsealOptions.begin(), c.unsealOptions.end());
        const Outcome unsealed = Kqc(unseal);
        ASSERT_EQ(unsealed.status, 0) << unsealed.err;
        EXPECT_EQ(ReadAll(P("out")), c.expected);
    }
}

// One failing command line. Status 2 goes with errors in the command line itself, 1 with input
// that cannot be processed; says is a fragment the message must contain.
struct FailureCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    const char *says;
};

TEST_F(SealTool, ErrorsAreOneLineWithTheRightStatusAndNoKey)
{
    WriteAll(P("plain"), "text");
    WriteAll(P("eight"), std::string(8, '\0'));
    WriteAll(P("huge"), "");
    // 3 GiB is also more than a signed 32-bit size can hold, so the size check is exercised beyond
    // that range.
    fs::resize_file(P("huge"), std::uintmax_t{3} << 30); // sparse: refused by its size, never read
    WriteAll(P("big"), "");
    // Sealed, the length field and the blocks would pass the limit by 8 bytes.
    fs::resize_file(P("big"), static_cast<std::uintmax_t>(ProtectedResources::kMaxProtectedFileBytes));
    const FailureCase cases[] = {
        {"missingArgument", {"seal", P("plain")}, 2, "IN OUT"},
        {"badKeySize", {"seal", P("plain"), P("x"), "--key-size", "64"}, 2, "--key-size"},
        {"twoPhrases", {"unseal", P("plain"), P("x"), "--pass", "a", "--pass-hex", "00"}, 2, "--pass"},
        {"oddPhraseHex", {"seal", P("plain"), P("x"), "--pass-hex", "abc"}, 2, "--pass-hex"},
        {"badPhraseHex", {"seal", P("plain"), P("x"), "--pass-hex", "zz"}, 2, "--pass-hex"},
        {"missingInput", {"seal", P("absent"), P("x")}, 1, "Cannot open file"},
        {"notABlob", {"unseal", P("eight"), P("x")}, 1, "Decrypt stream error."},
        {"notAText", {"unseal", "--hex", P("plain"), P("x")}, 1, "is not a valid integer value"},
        {"emptyPhrase", {"seal", P("plain"), P("x"), "--pass", ""}, 2, "pass phrase is empty"},
        {"emptyPhraseHex", {"unseal", P("plain"), P("x"), "--pass-hex="}, 2, "pass phrase is empty"},
        {"forceIsForSealing", {"unseal", P("plain"), P("x"), "--force"}, 2, "--force"},
        {"pastThePlayersLimit", {"seal", P("big"), P("x")}, 1, "--force"},
        {"hugeToSeal", {"seal", P("huge"), P("x")}, 1, "too large"},
        {"hugeToUnseal", {"unseal", P("huge"), P("x")}, 1, "too large"},
    };
    // The picture key is looked for as raw bytes and as hex digits, since a message could show it
    // in either form.
    const std::string pictureHex = zdtest::ToHex(ProtectedResources::PictureKey());
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = Kqc(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // Exactly one newline means one complete line: a second line fails, and so does a message
        // without its line end.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.find(ProtectedResources::TextKey()), std::string::npos);
        EXPECT_EQ(run.err.find(ProtectedResources::PictureKey()), std::string::npos);
        EXPECT_EQ(run.err.find(pictureHex), std::string::npos);
        // All cases name the same output x, and none may leave it behind, not even a partly
        // written one. A leftover would also make the cases after it fail.
        EXPECT_FALSE(fs::exists(P("x")));
    }
}

TEST_F(SealTool, TooLongForConfigIsSealedWithAWarning)
{
    WriteAll(P("long"), std::string(120, 'u'));
    const Outcome run = Kqc({"seal", "--hex", P("long"), P("long.hex")});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("warning"), std::string::npos);
    // 120 bytes fill 8 blocks of 16 (128 bytes), each 32 hex digits, which makes 256. With 16
    // leading characters and the final newline the file has 273.
    EXPECT_EQ(ReadAll(P("long.hex")).size(), 16u + 32u * 8u + 1u);
}

TEST_F(SealTool, UsageDocumentQuotesBothHelpTexts)
{
    const std::string doc = ReadAll(KQC_USAGE_DOC);
    for (const char *command : {"seal", "unseal"}) {
        SCOPED_TRACE(command);
        const Outcome run = Kqc({command, "--help"});
        EXPECT_EQ(run.status, 0);
        // The help text must occur in the document character for character, line breaks included,
        // so a change to either help text needs the same change there.
        EXPECT_NE(doc.find(run.err), std::string::npos) << "USAGE.md lacks:\n" << run.err;
    }
}

// Sealing past the player's limit takes --force; the result is what the
// player then refuses, and what unseal gives back. Both commands stream: a
// file many times their working set costs no more memory than a small one.
// A sanitizer build's shadow memory and quarantine dwarf the figure, and its
// speed makes a large file slow: there the round trip runs on a file of a few
// pieces, without the memory check.
constexpr bool kSanitized = zdtest::kSanitizedBuild;

TEST_F(SealTool, ForcedLargeFilesRoundTripInBoundedMemory)
{
    const std::int64_t kSize = kSanitized ? 3ll << 20 : 64ll << 20;
    {
        std::ofstream out(P("large"), std::ios::binary);
        for (std::int64_t at = 0; at < kSize; at += 4096) {
            // Each 4096-byte page begins with its own offset, so pieces that are lost, repeated or
            // swapped show up in the final comparison.
            const std::string page = std::to_string(at) + std::string(4096 - std::to_string(at).size(), '.');
            // Only the last page is cut: there kSize - at is 4096, so 4093 bytes are written and
            // "end" brings the file to exactly kSize.
            out << page.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(4096, kSize - at - 3)));
        }
        out << "end";
    }
    ASSERT_EQ(fs::file_size(P("large")), static_cast<std::uintmax_t>(kSize));
    // The tool's peak counts what it inherits at fork, so this process holds
    // no copy of the file while the tool runs.
    constexpr long kBoundKb = 24 * 1024; // the whole file would be 64 MiB, its text form twice that

    for (const bool hex : {false, true}) {
        SCOPED_TRACE(hex ? "text form" : "file");
        std::vector<std::string> seal = {"seal", P("large"), P("sealed"), "--force", "--pass", "p"};
        if (hex)
            seal.push_back("--hex");
        const Outcome sealed = Kqc(seal);
        ASSERT_EQ(sealed.status, 0) << sealed.err;
        if (!kSanitized) {
            EXPECT_LT(sealed.peakKb, kBoundKb);
        }
        if (!hex) {
            // kSize is a multiple of 16, so the blocks need no fill and the sealed file is longer
            // by the 8 leading bytes alone.
            EXPECT_EQ(fs::file_size(P("sealed")), static_cast<std::uintmax_t>(8 + kSize));
            zd::MemoryStream dest;
            if (!kSanitized) {
                EXPECT_THROW(ProtectedResources::LoadProtectedFile(P("sealed"), &dest), zd::Exception);
            }
        }
        // No --hex in either round: unseal has to tell the two forms apart by itself, for large
        // input as well.
        const Outcome unsealed = Kqc({"unseal", P("sealed"), P("out"), "--pass", "p"});
        ASSERT_EQ(unsealed.status, 0) << unsealed.err;
        if (!kSanitized) {
            EXPECT_LT(unsealed.peakKb, kBoundKb);
        }
        // Compared inside EXPECT_TRUE so that a mismatch does not print both files. The two
        // strings are temporaries, gone before the next round forks.
        EXPECT_TRUE(ReadAll(P("out")) == ReadAll(P("large")));
    }
}

} // namespace
