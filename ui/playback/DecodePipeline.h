#pragma once
// Frames decoded ahead of the ticks on worker threads, one per core, into a
// small bounded set of ready pictures. A worker reads a frame's bytes from the
// shared reader (under its lock), decodes them at the display size with the
// DCT scaling of the decoder, and resamples the result to the video area with
// a filter, so that presenting it is a plain copy on the window's thread.
//
// A run is the sequence of frames a play run will show: slot s is frame s,
// for s from the run's first slot to count - 1, and one slot more, `count`,
// holds frame 0, the picture shown when the run has gone past its last frame.
// Stopping a run cancels the decodes in flight (they end at their next check,
// in a few milliseconds even for a hostile frame) and forgets every picture;
// nothing on the caller's side ever waits for a decode.
//
// A still is one frame decoded outside a run, from bytes the caller already
// read (a paused step, the first frame of a file just opened).

#include "container/Reader.h"
#include "ui/playback/Resampler.h"

#include <QImage>
#include <QSize>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zd::playback {

// The reader shared by the playback owner and the workers; every use of the
// reader holds the lock.
struct FrameSource {
    std::mutex lock;
    zd::container::Reader reader;
};

// One decoded frame, ready to present.
struct Picture {
    int index = 0;          // frame number
    // The frame resampled to the display size it was asked for (RGB32). Null
    // when the frame failed (error is set) or when there was nothing to decode
    // (an index past the header's count: the picture on screen stays).
    QImage display;
    // The decoded picture before resampling (DCT-scaled), kept for drawing the
    // same frame again at another size.
    QImage source;
    std::exception_ptr error;
    QSize fullSize;         // the frame's own size
    int scaleDenom = 1;     // the DCT scale it was decoded at
    double decodeMs = 0;    // reading, decoding and resampling
};

class DecodePipeline {
public:
    // workers 0: one per core. depth: how many frames of a run may be decoded
    // or waiting ahead of the one the caller takes next.
    explicit DecodePipeline(int workers = 0, int depth = 0);
    ~DecodePipeline();
    DecodePipeline(const DecodePipeline &) = delete;
    DecodePipeline &operator=(const DecodePipeline &) = delete;

    // Called on a worker thread whenever a picture becomes ready.
    void setReadyCallback(std::function<void()> callback);

    // The size (in device pixels) pictures are made for from now on; frames
    // already decoded keep the size they were made at.
    void setTargetSize(QSize size);
    QSize targetSize() const;

    // Starts decoding a run from firstSlot. A seed, the first slot's picture
    // made already (the frame on screen after an open), saves decoding it again.
    void startRun(std::shared_ptr<FrameSource> source, int firstSlot, int count,
                  std::optional<Picture> seed = std::nullopt);
    void stopRun();
    bool running() const;

    // The picture of a run's slot if it is ready; taking it also forgets every
    // earlier slot and lets the workers move on.
    std::optional<Picture> takeRun(int slot);
    // Blocks until the slot's picture is ready or the time is up; false when no
    // run would ever produce it. For tests and benchmarks.
    bool waitRun(int slot, std::chrono::milliseconds timeout);

    // Decodes frame `index` from `bytes` (hasFrame false: nothing to decode,
    // as for an index past the header's count). A new still replaces one not
    // yet taken. Returns the still's ticket.
    std::uint64_t decodeStill(int index, std::vector<std::uint8_t> bytes, bool hasFrame);
    std::optional<Picture> takeStill(std::uint64_t ticket);
    bool waitStill(std::uint64_t ticket, std::chrono::milliseconds timeout);

    // Frames of the run decoded and waiting.
    int readyCount() const;
    int workerCount() const;

    // Decodes bytes into a picture for a display size: the work one worker
    // does for one frame, on the calling thread. For benchmarks and tools.
    static Picture Decode(zd::container::JpegDecoder &decoder, int index, const std::vector<std::uint8_t> &bytes,
                          bool hasFrame, QSize target, const std::atomic<bool> *cancel = nullptr);

    // Tests stand in for a slow or stuck decode: when set, every worker calls
    // it with the frame number and its cancel flag before decoding.
    using DecodeHook = std::function<void(int index, const std::atomic<bool> &cancel)>;
    static void SetDecodeHookForTests(DecodeHook hook);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// The decoded bitmap as an image: a copy, or, from a bitmap given up, its own
// pixels without copying them.
QImage ToImage(const zd::container::Bitmap &bitmap);
QImage ToImage(zd::container::Bitmap &&bitmap);

} // namespace zd::playback
