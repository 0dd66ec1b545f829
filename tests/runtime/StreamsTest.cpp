#include "runtime/Exceptions.h"
#include "runtime/Streams.h"
#include "tests/runtime/LockProbe.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zd;

namespace {

// A file of `bytes` in `folder`.
std::string writeFile(const zdtest::ScratchFolder &folder, const std::string &name, const std::string &bytes)
{
    const std::string p = folder / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

// The same contract holds for every kind of stream that can be written.
std::unique_ptr<Stream> makeStream(int kind)
{
    if (kind == 0)
        return std::make_unique<MemoryStream>();
    return std::make_unique<StringStream>();
}

} // namespace

class WritableStream : public ::testing::TestWithParam<int> {};

TEST_P(WritableStream, ReadWriteSeekAndExactReads)
{
    auto s = makeStream(GetParam());
    s->writeBuffer("hello world", 11);
    EXPECT_EQ(s->size(), 11);
    EXPECT_EQ(s->position(), 11);

    s->setPosition(6);
    char buf[8] = {};
    EXPECT_EQ(s->read(buf, 8), 5); // a plain read reports the short count
    EXPECT_EQ(std::string(buf, 5), "world");

    s->setPosition(6);
    try {
        s->readBuffer(buf, 6); // an exact read of more than is left fails
        FAIL() << "expected EReadError";
    } catch (const EReadError &e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }

    // Writing past the end fills the gap with zeros.
    s->setPosition(13);
    s->writeBuffer("!", 1);
    EXPECT_EQ(s->size(), 14);
    s->setPosition(11);
    EXPECT_EQ(s->read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), std::string("\0\0!", 3));

    // setSize truncates and pulls the position back in.
    s->setSize(5);
    EXPECT_EQ(s->size(), 5);
    EXPECT_EQ(s->position(), 5);
}

TEST_P(WritableStream, PositionsOutsideTheDataAreSafe)
{
    auto s = makeStream(GetParam());
    s->writeBuffer("abc", 3);
    char buf[4] = {};
    // Before the start: nothing is read, and an exact read fails.
    s->seek(-2, SeekOrigin::Begin);
    EXPECT_EQ(s->read(buf, 4), 0);
    EXPECT_THROW(s->readBuffer(buf, 1), EReadError);

    // A write that would end at or beyond the largest position is refused
    // without touching the data.
    constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
    for (const std::int64_t at : {kLast - 1, kLast}) {
        s->setPosition(at);
        EXPECT_THROW(s->writeBuffer("x", 1), EStreamError) << at;
        EXPECT_EQ(s->size(), 3) << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, WritableStream, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param == 0 ? "Memory" : "String"; });

TEST(MemoryStream, ClearKeepsNothingVisible)
{
    MemoryStream m;
    m.writeBuffer("abcdef", 6);
    m.clear();
    EXPECT_EQ(m.size(), 0);
    EXPECT_EQ(m.position(), 0);
    char c;
    EXPECT_EQ(m.read(&c, 1), 0);
}

TEST(MemoryStream, ImpossibleSizeIsTheMemoryError)
{
    MemoryStream m;
    try {
        m.setSize(std::int64_t{1} << 62);
        FAIL() << "expected EStreamError";
    } catch (const EStreamError &e) {
        EXPECT_STREQ(e.what(), "Out of memory while expanding memory stream");
    }
    EXPECT_EQ(m.size(), 0);
}

TEST(FileStream, ReadsAndRefusesWrites)
{
    zdtest::ScratchFolder folder;
    const std::string p = writeFile(folder, "read", "0123456789");
    FileStream f(p);
    EXPECT_EQ(f.size(), 10);
    f.setPosition(8);
    char buf[4];
    EXPECT_EQ(f.read(buf, 4), 2);
    EXPECT_EQ(f.write("x", 1), 0);
    EXPECT_THROW(f.writeBuffer("x", 1), EWriteError);
}

TEST(FileStream, OpenFailuresNameTheFile)
{
    zdtest::ScratchFolder folder;
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {folder / "missing", "No such file or directory"},
        {folder.path(), "Is a directory"},
    };
    for (const auto &c : cases) {
        try {
            FileStream f(c.path);
            FAIL() << c.path;
        } catch (const EFOpenError &e) {
            EXPECT_EQ(e.message(), "Cannot open file \"" + c.path + "\". " + c.reason);
        }
    }
}

// Another program is kept out while any exclusive opener here holds the file;
// this process's own openers share the lock whatever path reaches the file, and
// it goes with the last of them.
TEST(FileStream, ExclusiveOpenersOfThisProcessShareTheLock)
{
    zdtest::ScratchFolder folder;
    const std::string p = writeFile(folder, "lock", "x");
    const std::string hard = folder / "hard";
    const std::string soft = folder / "soft";
    ASSERT_EQ(::link(p.c_str(), hard.c_str()), 0);
    ASSERT_EQ(::symlink(p.c_str(), soft.c_str()), 0);
    const std::string busy = "Cannot open file \"" + p + "\". Device or resource busy";
    struct Case {
        const char *name;
        std::string again;
    } cases[] = {{"SamePath", p}, {"HardLink", hard}, {"SymbolicLink", soft}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto first = std::make_unique<FileStream>(p);
        std::unique_ptr<FileStream> second;
        ASSERT_NO_THROW(second = std::make_unique<FileStream>(c.again));
        EXPECT_EQ(zdtest::OpenElsewhere(p).refusal, busy);
        first.reset();
        EXPECT_FALSE(zdtest::OpenElsewhere(p).opened) << "let go while an opener still holds the file";
        FileStream plain(p, /*exclusive=*/false); // a plain reader is no opener that counts
        second.reset();
        EXPECT_TRUE(zdtest::OpenElsewhere(p).opened);
    }
}

// A file another program holds is refused as in use, and the refusal leaves
// nothing behind: once the other program lets go, this process takes the lock
// and keeps others out.
TEST(FileStream, AnotherProgramsLockRefusesTheOpen)
{
    zdtest::ScratchFolder folder;
    const std::string p = writeFile(folder, "lock", "x");
    {
        zdtest::HeldElsewhere other(p);
        ASSERT_TRUE(other.holds());
        try {
            FileStream mine(p);
            FAIL() << "opened a file another program holds";
        } catch (const EFOpenError &e) {
            EXPECT_EQ(e.systemError(), EBUSY);
            EXPECT_EQ(e.message(), "Cannot open file \"" + p + "\". Device or resource busy");
        }
        FileStream plain(p, /*exclusive=*/false);
        EXPECT_EQ(plain.size(), 1);
    }
    FileStream mine(p);
    EXPECT_FALSE(zdtest::OpenElsewhere(p).opened);
}

// Threads opening and closing one file at once keep the count right: while one
// stream holds it throughout, the lock never goes.
TEST(FileStream, SharedLockCountIsThreadSafe)
{
    zdtest::ScratchFolder folder;
    const std::string p = writeFile(folder, "lock", "x");
    const std::string hard = folder / "hard";
    ASSERT_EQ(::link(p.c_str(), hard.c_str()), 0);
    FileStream holder(p);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
                FileStream again(t % 2 ? p : hard);
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_FALSE(zdtest::OpenElsewhere(p).opened);
}

TEST(FileStream, AFifoNeitherStallsTheOpenNorTheRead)
{
    zdtest::ScratchFolder folder;
    const std::string p = folder / "fifo";
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    // Should the open or the read wait after all, the alarm ends the run
    // instead of letting it hang.
    ::alarm(10);
    char buf[32];
    {
        FileStream reader(p);
        EXPECT_EQ(reader.read(buf, sizeof buf), 0); // no writer: the data has ended
        const int writer = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
        EXPECT_GE(writer, 0);
        EXPECT_EQ(reader.read(buf, sizeof buf), 0); // a writer that never writes
        ::close(writer);
    }
    ::alarm(0);
}
