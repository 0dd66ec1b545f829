// Decode throughput of the frame reader against a plain libjpeg loop over the
// same JPEG bytes, measured in the same run. The reader's own cost (seek, read
// into the frame buffer, bitmap hand-over) is what the ratio shows; the target
// is at most 1.05.
//
// Usage: bench_decode [frames-per-clip] [repetitions]

#include "container/JpegEncoder.h"
#include "container/vread.h"
#include "tests/support/KqcFixtures.h"

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

using zdtest::Bytes;

// CPU time of this thread (user and system): on a shared, busy machine it is far
// steadier than wall time, and the reader's file reads are counted all the same.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct Clip {
    const char *name;
    int width;
    int height;
};

// Writes a container of `frames` frames and returns its path; also keeps the
// encoded frames so the plain loop decodes exactly the same bytes.
std::string writeClip(const Clip &clip, int frames, std::vector<Bytes> &jpegs)
{
    zdtest::Container container;
    for (int i = 0; i < frames; ++i) {
        jpegs.push_back(zd::container::EncodeJpeg(zdtest::Footage(clip.width, clip.height, i), 85));
        container.addFrame(jpegs.back());
    }
    const Bytes file = container.build();
    const char *tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_decode_" + std::to_string(::getpid()) + "_"
                             + clip.name + ".kqc";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    return path;
}

// The baseline: what any program decoding these JPEGs from memory does at the
// least: one reused decompressor, rows decoded straight into one buffer.
class PlainDecoder {
public:
    PlainDecoder()
    {
        m_cinfo.err = jpeg_std_error(&m_err);
        jpeg_create_decompress(&m_cinfo);
    }
    ~PlainDecoder() { jpeg_destroy_decompress(&m_cinfo); }

    void decode(const Bytes &jpeg)
    {
        jpeg_mem_src(&m_cinfo, jpeg.data(), jpeg.size());
        jpeg_read_header(&m_cinfo, TRUE);
        m_cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&m_cinfo);
        const std::size_t stride = m_cinfo.output_width * m_cinfo.output_components;
        m_out.resize(stride * m_cinfo.output_height);
        JSAMPROW rows[16];
        while (m_cinfo.output_scanline < m_cinfo.output_height) {
            const JDIMENSION n = std::min<JDIMENSION>(16, m_cinfo.output_height - m_cinfo.output_scanline);
            for (JDIMENSION r = 0; r < n; ++r)
                rows[r] = m_out.data() + (m_cinfo.output_scanline + r) * stride;
            jpeg_read_scanlines(&m_cinfo, rows, n);
        }
        jpeg_finish_decompress(&m_cinfo);
    }

private:
    jpeg_decompress_struct m_cinfo;
    jpeg_error_mgr m_err;
    std::vector<std::uint8_t> m_out;
};

// What the open reader and the caller's picture hold after every frame of the
// clip was decoded: the frame buffer, the decoder with its spare picture, and
// the picture itself. Starts from an empty picture, as the player does.
std::size_t readerHeap(const std::string &path, int frames)
{
    const std::size_t before = zdtest::HeapInUse();
    zd::container::Bitmap bmp;
    vread::CloseContainer();
    if (vread::OpenContainer(path) != 0)
        throw std::runtime_error("cannot open " + path);
    for (int i = 0; i < frames; ++i)
        vread::GetFrame(static_cast<std::uint16_t>(i), bmp);
    const std::size_t growth = zdtest::HeapInUse() - before;
    vread::CloseContainer();
    return growth;
}

struct PassTimes {
    double reader = 0;
    double plain = 0;
};

// One pass over the clip: the reader as the player drives it (open, every
// frame, close) and the plain loop, alternating frame by frame so that both see
// the same load on a shared machine; which of the two goes first alternates too.
PassTimes pass(const std::string &path, const std::vector<Bytes> &jpegs, zd::container::Bitmap &bmp)
{
    PassTimes t;
    double start = cpuSeconds();
    vread::CloseContainer();
    if (vread::OpenContainer(path) != 0)
        throw std::runtime_error("cannot open " + path);
    t.reader += cpuSeconds() - start;

    start = cpuSeconds();
    auto plain = std::make_unique<PlainDecoder>();
    t.plain += cpuSeconds() - start;

    for (std::size_t i = 0; i < jpegs.size(); ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            start = cpuSeconds();
            if ((turn == 0) == (i % 2 == 0)) {
                vread::GetFrame(static_cast<std::uint16_t>(i), bmp);
                t.reader += cpuSeconds() - start;
            } else {
                plain->decode(jpegs[i]);
                t.plain += cpuSeconds() - start;
            }
        }
    }
    start = cpuSeconds();
    vread::CloseContainer();
    t.reader += cpuSeconds() - start;
    start = cpuSeconds();
    plain.reset();
    t.plain += cpuSeconds() - start;
    return t;
}

// The least of the passes: load from other work only ever adds time.
double least(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char **argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const Clip clips[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}, {"4K", 3840, 2160}};

    std::printf("%d frames per clip, best of %d passes (CPU time; reader and plain loop alternate frame by frame)\n", frames, reps);
    std::printf("%-6s %10s %12s %12s %8s %10s %10s %12s\n", "clip", "avg JPEG", "reader/frm", "plain/frm", "ratio",
                "reader fps", "plain fps", "reader heap");
    bool allWithinTarget = true;
    for (const Clip &clip : clips) {
        std::vector<Bytes> jpegs;
        const std::string path = writeClip(clip, frames, jpegs);
        std::size_t total = 0;
        for (const Bytes &j : jpegs)
            total += j.size();

        zd::container::Bitmap bmp;
        const std::size_t heap = readerHeap(path, frames); // also warms the page cache
        std::vector<double> reader, plain;
        for (int r = 0; r < reps; ++r) {
            const PassTimes t = pass(path, jpegs, bmp);
            reader.push_back(t.reader);
            plain.push_back(t.plain);
        }
        const double readerFrame = least(reader) / frames;
        const double plainFrame = least(plain) / frames;
        const double ratio = readerFrame / plainFrame;
        allWithinTarget = allWithinTarget && ratio <= 1.05;
        std::printf("%-6s %8.0f KB %9.3f ms %9.3f ms %8.3f %10.1f %10.1f %9.1f MB\n", clip.name, total / 1024.0 / frames,
                    readerFrame * 1e3, plainFrame * 1e3, ratio, 1.0 / readerFrame, 1.0 / plainFrame,
                    heap / 1048576.0);
        std::fflush(stdout);
        std::remove(path.c_str());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident set: %ld MB (the whole run, clips held in memory included)\n", usage.ru_maxrss / 1024);
    std::printf("target ratio <= 1.05: %s\n", allWithinTarget ? "met" : "NOT met");
    return 0;
}
