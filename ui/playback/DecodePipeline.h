#pragma once
// Frames decoded ahead of the ticks on worker threads, one per core, into a
// small bounded set of ready pictures. A worker reads a frame's bytes from the
// shared reader (under its lock), decodes them at the display size with the
// DCT scaling of the decoder, and resamples the result to the video area with
// a filter, into the 32-bit form the window paints, so that presenting it is a
// plain copy on the window's thread.
//
// The decode scale is chosen for each frame from its own size and the area's:
// the smallest picture of 1/1, 1/2, 1/4 and 1/8 that still covers the area in
// both directions, so that a 4K frame shown on a 1920 x 1080 area is decoded at
// 1/2 and needs no resampling at all. A frame of a shape far from the area's
// (a panorama) that would still be decoded at many times the area's pixels
// scales further by its long side while that still covers the area, and the
// filter enlarges the short side.
//
// What waits is bounded twice: by count (depth) and by bytes, so that large
// pictures (a big display, a huge frame) cannot pile up. Progressive frames so
// large that the decoder's own buffers run to tens of megabytes are decoded
// one at a time, and one waiting for its turn holds none of its bytes.
//
// A run is the sequence of frames a play run will show: slot s is frame s,
// for s from the run's first slot to count - 1, and one slot more, `count`,
// holds frame 0, the picture shown when the run has gone past its last frame.
// A looping run has no last slot: from `count` on, its slots hold the frames
// from the loop's first one up to count - 1 again and again, so the join is
// decoded ahead like any other frame.
// Stopping a run cancels the decodes in flight (they end at their next check,
// in a few milliseconds even for a hostile frame) and forgets every picture;
// nothing on the caller's side ever waits for a decode. A new display size
// during a run forgets the pictures made for the old one and decodes them
// again, so the window never has to resample frame after frame itself.
//
// A still is one frame decoded outside a run, from bytes the caller already
// read (a paused step, the first frame of a file just opened).

#include "container/Reader.h"
#include "ui/playback/BitmapImage.h"
#include "ui/playback/Resampler.h"

#include <QImage>
#include <QSize>

#include <atomic>
#include <chrono>
#include <cstddef>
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
    // The frame resampled to the display size it was asked for, as opaque
    // ARGB32_Premultiplied. Null when the frame failed (error is set) or when
    // there was nothing to decode (an index past the header's count: the
    // picture on screen stays). With no display size asked for (an exact-pixel
    // job) it is the same image as `source`.
    QImage display;
    // The decoded picture before resampling (DCT-scaled), kept for drawing the
    // same frame again at another size. Where the display picture has its
    // size it is that same image, shared, not a second picture. It is null
    // where it has no detail the display picture lacks (it was enlarged) and
    // where it is very large (over 16 MB): the display picture stands in.
    QImage source;
    std::exception_ptr error;
    QSize fullSize;         // the frame's own size
    int scaleDenom = 1;     // the DCT scale it was decoded at
    double decodeMs = 0;    // reading, decoding and resampling
};

class DecodePipeline {
public:
    // workers 0: one per core. depth: how many frames of a run may be decoded
    // or waiting ahead of the one the caller takes next. queueBytes: how many
    // bytes of pictures they may hold together (0: kQueueBytes); one frame
    // ahead is always allowed, whatever its size.
    explicit DecodePipeline(int workers = 0, int depth = 0, std::size_t queueBytes = 0);
    // Room for a handful of full-screen pictures on a 2560 x 1440 display.
    static constexpr std::size_t kQueueBytes = 96u << 20;
    ~DecodePipeline();
    DecodePipeline(const DecodePipeline &) = delete;
    DecodePipeline &operator=(const DecodePipeline &) = delete;

    // Called on a worker thread whenever a picture becomes ready.
    void setReadyCallback(std::function<void()> callback);

    // The size (in device pixels) pictures are made for from now on. A run's
    // frames decoded or in flight for another size are made again; a still
    // keeps the size it was asked at.
    void setTargetSize(QSize size);
    QSize targetSize() const;

    // Starts decoding a run from firstSlot. A seed, the first slot's picture
    // made already (the frame on screen after an open), saves decoding it again.
    // loopFrom >= 0 (and below count): the run loops back to that frame after
    // count - 1 instead of ending.
    void startRun(std::shared_ptr<FrameSource> source, int firstSlot, int count,
                  std::optional<Picture> seed = std::nullopt, int loopFrom = -1);

    void stopRun();
    bool running() const;

    // The picture of a run's slot if it is ready; taking it also forgets every
    // earlier slot and lets the workers move on.
    std::optional<Picture> takeRun(int slot);
    // For a run that skips frames to keep its clock: the newest picture ready
    // among the slots up to `upTo` (its slot in *slot), taken as takeRun takes
    // it; and the workers' next slot moved on to `slot` when it is behind, so
    // that they decode frames that will still be due (those in flight finish).
    std::optional<Picture> takeNewest(int upTo, int *slot);
    void skipAhead(int slot);
    // Blocks until the slot's picture is ready or the time is up; false when no
    // run would ever produce it. For tests and benchmarks.
    bool waitRun(int slot, std::chrono::milliseconds timeout);

    // Decodes frame `index` from `bytes` (hasFrame false: nothing to decode,
    // as for an index past the header's count). A new still replaces one not
    // yet taken. Returns the still's ticket.
    std::uint64_t decodeStill(int index, std::vector<std::uint8_t> bytes, bool hasFrame);
    std::optional<Picture> takeStill(std::uint64_t ticket);
    bool waitStill(std::uint64_t ticket, std::chrono::milliseconds timeout);

    // Frames of the run decoded and waiting, and the bytes their pictures hold.
    int readyCount() const;
    std::size_t readyBytes() const;
    int workerCount() const;

    // Decodes bytes into a picture for a display size: the work one worker
    // does for one frame, on the calling thread. For benchmarks and tools.
    static Picture Decode(zd::container::JpegDecoder &decoder, int index, const std::vector<std::uint8_t> &bytes,
                          bool hasFrame, QSize target, const std::atomic<bool> *cancel = nullptr);
    // The DCT scale denominator (1, 2, 4 or 8) for a frame of `frame` pixels
    // shown on an area of `area` pixels; 1 for an empty area.
    static int DisplayScale(QSize frame, QSize area);

    // Tests stand in for a slow or stuck decode: when set, every worker of
    // this pipeline calls it with the frame number and its cancel flag right
    // before decoding (for a frame that waits its turn, once its turn has come).
    using DecodeHook = std::function<void(int index, const std::atomic<bool> &cancel)>;
    void setDecodeHook(DecodeHook hook);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace zd::playback
