// What opening a container costs, and what a paused seek of the player reads.
//
// - open: the reader's open of a file whose header declares the largest index
//   there is (178,956,970 entries, 2 GiB, a sparse file made with ftruncate)
//   and of a 70,000-frame recording: wall time (best of the runs) and the
//   growth of the process's peak resident memory (VmHWM, reset before each
//   open). The baseline, in the same run, is the least any open costs: open(2),
//   fstat and a read of the 32-byte header.
// - paused seek: what the player does for a still while paused: open the file
//   again, read and decode one frame, close. Bytes read by the process
//   (/proc/self/io rchar), against the least such a step reads: the header and
//   the frame's own bytes.
//
// - scan (with --scan): a recording of 2 GiB cut off before its index (720p
//   frames of a moving scene, about 250 KB each) scanned for its frames:
//   MB/s and the time to the first frame found, from the disk (the file's
//   pages dropped from the cache first) and from the cache, against a plain
//   read of the same file in 4 MB blocks in the same run.
//
// Usage: bench_container [--scan [MiB]] [folder] (default $TMPDIR or /tmp);
// the files made there are removed at the end.

#include "container/ContainerWriter.h"
#include "container/FrameScan.h"
#include "container/JpegEncoder.h"
#include "container/KqcFormat.h"
#include "container/Reader.h"
#include "tests/support/KqcFixtures.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kLargestIndex = 178956970;
constexpr std::uint32_t kLongRecording = 70000;
constexpr int kRuns = 3;

long StatusKb(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::string(key).size(), nullptr, 10);
    return 0;
}

void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Bytes this process has read through read(2) and its kin so far.
long long BytesReadByProcess()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

std::string MakeSparseIndex(const std::string &folder)
{
    const std::string path = folder + "/bench_container_sparse.kqc";
    const auto header = zd::container::EncodeHeader(25, zd::container::kHeaderSize, kLargestIndex);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size()) ||
        ::ftruncate(fd, zd::container::kHeaderSize + std::int64_t{zd::container::kIndexEntrySize} * kLargestIndex) != 0)
        throw std::runtime_error("cannot write " + path);
    ::close(fd);
    return path;
}

// 70,000 small frames of a moving scene, a few distinct ones repeated.
std::string MakeLongRecording(const std::string &folder, std::vector<std::uint32_t> &frameSizes)
{
    const std::string path = folder + "/bench_container_long.kqc";
    std::vector<zdtest::Bytes> frames;
    for (int i = 0; i < 16; ++i)
        frames.push_back(zd::container::EncodeJpeg(zdtest::Footage(160, 90, i), 85));
    zd::container::ContainerWriter writer(path, 25);
    for (std::uint32_t i = 0; i < kLongRecording; ++i) {
        const zdtest::Bytes &frame = frames[i % frames.size()];
        writer.addFrame(frame.data(), frame.size());
        frameSizes.push_back(static_cast<std::uint32_t>(frame.size()));
    }
    writer.finish();
    return path;
}

struct OpenCost {
    double seconds = 1e9;
    long peakKb = 0;
};

template <typename Open>
OpenCost Measure(Open open)
{
    OpenCost cost;
    for (int run = 0; run < kRuns; ++run) {
        ResetPeak();
        const long before = StatusKb("VmRSS:");
        const Clock::time_point start = Clock::now();
        open();
        cost.seconds = std::min(cost.seconds, std::chrono::duration<double>(Clock::now() - start).count());
        cost.peakKb = std::max(cost.peakKb, StatusKb("VmHWM:") - before);
    }
    return cost;
}

void ReportOpen(const char *name, const std::string &path)
{
    const OpenCost header = Measure([&] {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        std::uint8_t bytes[zd::container::kHeaderSize];
        if (fd < 0 || ::fstat(fd, &st) != 0 || ::read(fd, bytes, sizeof bytes) != sizeof bytes)
            throw std::runtime_error("cannot read " + path);
        ::close(fd);
    });
    std::uint32_t frames = 0;
    const OpenCost reader = Measure([&] {
        zd::container::Reader r;
        if (!r.open(path).opened())
            throw std::runtime_error("the reader refuses " + path);
        frames = r.frameCount();
    });
    std::printf("open %-22s %9u frames: %9.3f ms (header alone %.3f ms, ratio %.0f), peak +%ld KB "
                "(header alone +%ld KB)\n",
                name, frames, reader.seconds * 1e3, header.seconds * 1e3, reader.seconds / header.seconds,
                reader.peakKb, header.peakKb);
}

// Bytes read by one paused seek: reopen, one frame, close.
long long PausedSeek(zd::container::Reader &reader, const std::string &path, std::uint32_t frame, double &seconds)
{
    zd::container::Bitmap bitmap;
    const long long idle = [] {
        const long long a = BytesReadByProcess();
        return BytesReadByProcess() - a;
    }();
    const long long before = BytesReadByProcess();
    const Clock::time_point start = Clock::now();
    reader.open(path);
    reader.getFrame(frame, bitmap);
    reader.close();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return BytesReadByProcess() - before - idle;
}

void ReportPausedSeek(const std::string &path, const std::vector<std::uint32_t> &frameSizes)
{
    zd::container::Reader reader;
    zd::container::Bitmap bitmap;
    // The player's first open, and its first picture, come before any seek.
    if (!reader.open(path).opened())
        throw std::runtime_error("the reader refuses " + path);
    reader.getFrame(0, bitmap);
    reader.close();
    // A jump to a part of the file not seen yet, then steps to the frames
    // after it, as a paused player is stepped through a scene.
    struct Seek {
        const char *what;
        std::vector<std::uint32_t> frames;
    } seeks[] = {{"a jump", {35000, 69999, 12345, 54321}}, {"a step", {35001, 35002, 35003, 35004}}};
    for (const Seek &seek : seeks) {
        long long worst = 0;
        long long least = 0;
        double slowest = 0;
        for (const std::uint32_t frame : seek.frames) {
            double seconds = 0;
            const long long read = PausedSeek(reader, path, frame, seconds);
            slowest = std::max(slowest, seconds);
            if (read > worst) {
                worst = read;
                least = zd::container::kHeaderSize + frameSizes[frame];
            }
        }
        std::printf("paused seek on %u frames, %s: %lld bytes read (header and frame alone %lld, ratio %.1f), "
                    "slowest %.3f ms\n",
                    kLongRecording, seek.what, worst, least, static_cast<double>(worst) / static_cast<double>(least),
                    slowest * 1e3);
    }
}

// A recording cut off before its index: the header a recorder writes first
// (no count, no index), then frames of about 250 KB until `bytes`.
std::string MakeCutOffRecording(const std::string &folder, std::uint64_t bytes)
{
    const std::string path = folder + "/bench_container_cut.kqc";
    std::vector<zdtest::Bytes> frames;
    for (int i = 0; i < 24; ++i)
        frames.push_back(zd::container::EncodeJpeg(zdtest::Footage(1280, 720, i), 85));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto header = zd::container::EncodeHeader(25, 0, 0);
    if (fd < 0 || ::write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size()))
        throw std::runtime_error("cannot write " + path);
    std::vector<std::uint8_t> block;
    std::uint64_t written = header.size();
    for (std::size_t i = 0; written < bytes; ++i) {
        const zdtest::Bytes &frame = frames[i % frames.size()];
        block.insert(block.end(), frame.begin(), frame.end());
        written += frame.size();
        if (block.size() >= (4u << 20) || written >= bytes) {
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                throw std::runtime_error("cannot write " + path);
            block.clear();
        }
    }
    ::fsync(fd);
    ::close(fd);
    return path;
}

// Drops the file's pages from the cache, so the next read comes from the disk.
void DropFromCache(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

double PlainRead(const std::string &path)
{
    const Clock::time_point start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<std::uint8_t> block(4u << 20);
    while (::read(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct ScanCost {
    double seconds = 0;
    double firstFrameSeconds = 0;
    std::uint32_t frames = 0;
};

ScanCost Scan(const std::string &path)
{
    zd::container::ScannedIndex index;
    ScanCost cost;
    const Clock::time_point start = Clock::now();
    std::thread scan([&] {
        const std::string error = zd::container::ScanFrames(path, index);
        if (!error.empty())
            std::fprintf(stderr, "bench_container: %s\n", error.c_str());
    });
    while (index.count() == 0 && !index.finished())
        std::this_thread::yield();
    cost.firstFrameSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    scan.join();
    cost.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cost.frames = index.count();
    return cost;
}

void ReportScan(const std::string &folder, std::uint64_t bytes)
{
    const std::string path = MakeCutOffRecording(folder, bytes);
    const double mb = static_cast<double>(bytes) / 1e6;
    for (const bool cold : {true, false}) {
        if (cold)
            DropFromCache(path);
        const double plain = PlainRead(path);
        if (cold)
            DropFromCache(path);
        const ScanCost scan = Scan(path);
        std::printf("scan of %.0f MB, %s: %u frames in %.3f s, %.0f MB/s (plain read %.0f MB/s, ratio %.2f), "
                    "first frame after %.2f ms\n",
                    mb, cold ? "from the disk" : "from the cache", scan.frames, scan.seconds, mb / scan.seconds,
                    mb / plain, scan.seconds / plain, scan.firstFrameSeconds * 1e3);
    }
    std::remove(path.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    bool scan = false;
    std::uint64_t scanBytes = std::uint64_t{2048} << 20;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scan") {
            scan = true;
            if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0])))
                scanBytes = std::stoull(argv[++i]) << 20;
        } else {
            folder = arg;
        }
    }
    try {
        if (scan) {
            ReportScan(folder, scanBytes);
            return 0;
        }
        const std::string sparse = MakeSparseIndex(folder);
        std::vector<std::uint32_t> frameSizes;
        const std::string recording = MakeLongRecording(folder, frameSizes);
        ReportOpen("2 GiB sparse index", sparse);
        ReportOpen("70,000-frame recording", recording);
        ReportPausedSeek(recording, frameSizes);
        std::remove(sparse.c_str());
        std::remove(recording.c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_container: %s\n", e.what());
        return 1;
    }
    return 0;
}
