/*
 * Checks how sealed blobs are turned back into plain bytes, both from a file on disk and from a
 * string of hex digits. Known bytes are sealed with the fixture, handed to the loader or the text
 * decoder, and compared with what comes out. The two fail differently: the loader returns false
 * when there is no file to read and throws on bad content, while the text decoder answers with an
 * empty string. The file tests share a scratch folder, and several also check that no descriptor
 * stays open.
 */
#include "crypto/ProtectedResources.h"

#include "tests/support/BlobFixture.h"
#include "tests/support/ScratchFolder.h"
#include "runtime/Exceptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <typeinfo>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using zdtest::Seal;
using zdtest::ToHex;
using ProtectedResources::DecryptProtectedText;
using ProtectedResources::LoadProtectedFile;

namespace {

class LoadProtectedFileTest : public ::testing::Test {
protected:
    // Uses one fixed name, so a second call in the same test replaces the earlier file.
    std::string Write(const std::string &bytes)
    {
        const fs::path path = m_dir / "file.apl";
        // The temporary stream is flushed and closed when this statement ends; left open, it would
        // be counted by OpenCount.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // How many descriptors of this process have path open.
    static int OpenCount(const std::string &path)
    {
        int n = 0;
        // Entries here are symlinks to what each descriptor has open. The comparison is on the
        // link's text, so path must be absolute and contain no symlink itself. An entry that
        // cannot be read gives an empty path, which does not match.
        for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(entry.path(), ec) == fs::path(path))
                ++n;
        }
        return n;
    }

    zdtest::ScratchFolder m_folder{"zd-protected"};
    // Initialised from m_folder, so it must stay declared after it.
    const fs::path m_dir = m_folder.path();
};

TEST_F(LoadProtectedFileTest, SealedPictureIsDecryptedFromTheStart)
{
    const std::string picture = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(300, 'p');
    const std::string path = Write(Seal(picture, ProtectedResources::PictureKey(), AES::Key128));
    zd::MemoryStream dest;
    ASSERT_TRUE(LoadProtectedFile(path, &dest));
    EXPECT_EQ(dest.position(), 0);
    ASSERT_EQ(dest.size(), static_cast<std::int64_t>(picture.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(dest.data()), picture.size()), picture);
    EXPECT_EQ(OpenCount(path), 0);
}

TEST_F(LoadProtectedFileTest, MissingFileOrFolderGivesFalseAndLeavesDestAlone)
{
    zd::StringStream dest;
    EXPECT_FALSE(LoadProtectedFile((m_dir / "absent.apl").string(), &dest));
    fs::create_directory(m_dir / "folder.apl");
    EXPECT_FALSE(LoadProtectedFile((m_dir / "folder.apl").string(), &dest));
    // With a null dest the answer is still false, not the error the noDest case below expects: the
    // path is judged before dest.
    EXPECT_FALSE(LoadProtectedFile((m_dir / "folder.apl").string(), nullptr));
    EXPECT_EQ(dest.size(), 0);
}

struct FailureCase {
    const char *name;
    std::string content;
    bool nullDest;
    const char *message;
};

TEST_F(LoadProtectedFileTest, FailuresPropagateAndTheFileIsClosed)
{
    // A blob is an 8-byte length followed by 16-byte blocks, so lengthOnly has nothing to decrypt.
    // The noDest blob is intact, which leaves the missing stream as the only cause of its error.
    const FailureCase cases[] = {
        {"lengthOnly", std::string(8, '\0'), false, "Decrypt stream error."},
        {"notABlob", "just some text that is no blob", false, "Decrypt stream error."},
        {"wrongLength", Seal("abc", ProtectedResources::PictureKey(), AES::Key128, 100), false,
         "Decrypt stream error."},
        {"noDest", Seal("abc", ProtectedResources::PictureKey(), AES::Key128), true, "Dest stream not created."},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.content);
        zd::MemoryStream dest;
        try {
            LoadProtectedFile(path, c.nullDest ? nullptr : &dest);
            ADD_FAILURE() << "no error";
        } catch (const zd::Exception &e) {
            // The handler would also accept a derived class such as an open error, so the exact
            // type is compared.
            EXPECT_EQ(typeid(e), typeid(zd::Exception));
            EXPECT_STREQ(e.what(), c.message);
        }
        // Checked after the handler, once unwinding has had its chance to close the file.
        EXPECT_EQ(OpenCount(path), 0);
    }
}

TEST_F(LoadProtectedFileTest, OversizedFileIsRefusedUnread)
{
    // A sparse gigabyte: reading it would take seconds and the memory to match.
    const std::string path = Write(Seal("abc", ProtectedResources::PictureKey(), AES::Key128));
    fs::resize_file(path, std::uintmax_t{1} << 30);
    zd::MemoryStream dest;
    try {
        LoadProtectedFile(path, &dest);
        ADD_FAILURE() << "no error";
    } catch (const zd::Exception &e) {
        EXPECT_STREQ(e.what(), "Decrypt stream error.");
    }
    EXPECT_EQ(dest.size(), 0);
    EXPECT_EQ(OpenCount(path), 0);

    // A blob just inside the bound still loads.
    const std::string large(ProtectedResources::kMaxProtectedFileBytes - 24, 'x');
    const std::string inside = Write(Seal(large, ProtectedResources::PictureKey(), AES::Key128));
    ASSERT_LE(fs::file_size(inside), static_cast<std::uintmax_t>(ProtectedResources::kMaxProtectedFileBytes));
    ASSERT_TRUE(LoadProtectedFile(inside, &dest));
    EXPECT_EQ(dest.size(), static_cast<std::int64_t>(large.size()));
}

// A socket exists and is no folder, yet no one can open it, not even root.
TEST_F(LoadProtectedFileTest, FileThatCannotBeOpenedRaisesOpenError)
{
    const std::string path = (m_dir / "socket.apl").string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zeroed, because the copy below adds no terminator; the strict size check leaves room for one
    // zero byte.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    zd::MemoryStream dest;
    try {
        LoadProtectedFile(path, &dest);
        ADD_FAILURE() << "no error";
    } catch (const zd::EFOpenError &e) {
        // A match at position 0 means "starts with"; the system's reason that follows is left
        // open.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + path + "\". ", 0), 0u) << e.what();
    }
    ::close(fd);
}

// ---- DecryptProtectedText ---------------------------------------------------------

std::string Padded(std::string text, std::size_t size)
{
    // Zero bytes fill the last block, as in the decoder's result: the text form comes back in
    // whole blocks, so 34 bytes become 48.
    text.resize(size, '\0');
    return text;
}

TEST(DecryptProtectedText, ResultOrEmptyNeverAnError)
{
    const std::string &key = ProtectedResources::TextKey();
    const std::string address = "https://zoduduzo.example.org/about";       // 34 bytes: 3 blocks
    const std::string sevenBlocks = std::string(100, 'a');                  // 240 hex digits
    const std::string eightBlocks = std::string(120, 'b');                  // 272 hex digits
    const std::string eightHex = ToHex(Seal(eightBlocks, key, AES::Key128));
    ASSERT_EQ(ToHex(Seal(sevenBlocks, key, AES::Key128)).size(), 240u);

    // Hex doubles the blob: 2 * (8 + 112) = 240 digits for seven blocks, 2 * (8 + 128) = 272 for
    // eight. Cutting to 255 leaves an odd count that ends inside a block, and 16 digits are a
    // length with no block.
    struct Case {
        const char *name;
        std::string hex;
        std::string expected;
    } cases[] = {
        {"address", ToHex(Seal(address, key, AES::Key128)), Padded(address, 48)},
        {"sevenBlocksFit", ToHex(Seal(sevenBlocks, key, AES::Key128)), Padded(sevenBlocks, 112)},
        {"eightBlocksIntact", eightHex, Padded(eightBlocks, 128)},
        {"cutTo255", eightHex.substr(0, 255), ""},
        {"empty", "", ""},
        {"notHex", "zz" + ToHex(Seal(address, key, AES::Key128)), ""},
        {"lengthOnly", std::string(16, '0'), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecryptProtectedText(c.hex), c.expected);
    }
}

TEST(DecryptProtectedText, TheTwoPassPhrasesAreDistinctAndOneByteShortOfTheKey)
{
    EXPECT_EQ(ProtectedResources::PictureKey().size(), 15u);
    EXPECT_EQ(ProtectedResources::TextKey().size(), 15u);
    EXPECT_NE(ProtectedResources::PictureKey(), ProtectedResources::TextKey());
    // A text sealed with the picture key decrypts without error, to other bytes.
    const std::string hex = ToHex(Seal("https://x.example/", ProtectedResources::PictureKey(), AES::Key128));
    // Nothing in the blob tells which key sealed it, so the wrong one only changes the bytes. The
    // 18 characters fill two blocks, hence 32.
    const std::string result = DecryptProtectedText(hex);
    EXPECT_EQ(result.size(), 32u);
    EXPECT_NE(result.substr(0, 18), "https://x.example/");
}

} // namespace
