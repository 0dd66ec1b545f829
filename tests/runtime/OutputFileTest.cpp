// The one way files are replaced: what happens to a link, to permissions and
// to the temporary file when the write does or does not finish.

#include "runtime/Exceptions.h"
#include "runtime/OutputFile.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

using zd::OutputFile;
using zdtest::ScratchFolder;

namespace {

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the function returns.
void WriteAll(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

mode_t ModeOf(const std::string &path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Drops the file type bits, leaving a value that compares directly with one like 0644.
    return st.st_mode & 07777;
}

void Replace(const std::string &path, const std::string &text, OutputFile::Options options = {})
{
    OutputFile out(path, options);
    out.write(text.data(), text.size());
    out.commit();
}

TEST(OutputFile, NothingAppearsUntilCommitAndNoTemporaryStays)
{
    const ScratchFolder folder;
    const std::string path = folder / "out.bin";
    WriteAll(path, "old");
    {
        OutputFile out(path);
        out.write("new", 3);
        // The new bytes are already written to out here, yet a reader of the path must still see
        // the old ones.
        EXPECT_EQ(ReadAll(path), "old");
    } // dropped without commit
    EXPECT_EQ(ReadAll(path), "old");
    // Comparing the whole listing catches a leftover temporary under whatever name it had.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.bin"});

    Replace(path, "new");
    EXPECT_EQ(ReadAll(path), "new");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.bin"});
}

TEST(OutputFile, ALinkIsReplacedUnlessFollowed)
{
    const ScratchFolder folder;
    const std::string target = folder / "target";
    const std::string link = folder / "link";
    WriteAll(target, "old");
    // The relative target is resolved from the link's own folder, so it reaches the scratch file
    // and not one in the working directory.
    std::filesystem::create_symlink("target", link);

    Replace(link, "followed", {.followLink = true});
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadAll(target), "followed");

    Replace(link, "replaced");
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadAll(link), "replaced");
    // The target keeps the text of the first call, which shows that the second put a new file in
    // the link's place instead of writing through it.
    EXPECT_EQ(ReadAll(target), "followed");
}

TEST(OutputFile, PermissionsAreTheUmasksOrKeptFromTheReplacedFile)
{
    const ScratchFolder folder;
    const std::string path = folder / "settings";
    // The umask belongs to the whole process: it is fixed here so that 0666 & ~022 gives 0644
    // whatever the runner's mask is, and put back at the end.
    const mode_t mask = ::umask(022);
    Replace(path, "a");
    EXPECT_EQ(ModeOf(path), 0644u);

    ::chmod(path.c_str(), 0600);
    Replace(path, "b", {.keepAttributes = true});
    EXPECT_EQ(ModeOf(path), 0600u);
    // The file being replaced is still 0600, so 0644 shows that without keepAttributes its mode
    // has no influence.
    Replace(path, "c");
    EXPECT_EQ(ModeOf(path), 0644u);
    ::umask(mask);
}

// Both failures come from the constructor, before any write or commit, and the empty listing shows
// that neither a temporary nor the absent folder was created.
TEST(OutputFile, AFolderOrAMissingFolderCannotBeCreated)
{
    const ScratchFolder folder;
    EXPECT_THROW(OutputFile(folder.path()), zd::EFCreateError);
    EXPECT_THROW(OutputFile(folder / "absent/file"), zd::EFCreateError);
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

TEST(OutputFile, WithoutReplaceAFileThatAppearedIsKept)
{
    const ScratchFolder folder;
    const std::string path = folder / "out";
    OutputFile out(path);
    out.write("mine", 4);
    // The other file appears after out was constructed on a free name, so only commit can notice
    // it.
    WriteAll(path, "theirs");
    EXPECT_THROW(out.commit(true, false), zd::EFCreateError);
    EXPECT_EQ(ReadAll(path), "theirs");
    // out is still alive here, so its temporary must be gone as soon as commit has thrown, not
    // just after the destructor.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out"});
}

} // namespace
