#include "ui/playback/DecodePipeline.h"

#include "container/JpegDecoder.h"
#include "container/JpegProbe.h"
#include "ui/playback/Resampler.h"
#include "ui/playback/RunSchedule.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <new>
#include <thread>

namespace zd::playback {

namespace {

using Clock = std::chrono::steady_clock;

struct Job {
    enum class Kind { None, Run, Still } kind = Kind::None;
    RunSchedule::Work run;          // a run's slot
    int index = 0;
    std::uint64_t ticket = 0;       // a still's
    std::shared_ptr<FrameSource> source;
    std::vector<std::uint8_t> bytes; // a still's bytes
    bool hasFrame = true;
    QSize target;
};

struct Worker {
    std::thread thread;
    std::atomic<bool> cancel{false};
    // What the worker is busy with, so that stopping a run cancels exactly
    // the decodes that belong to it.
    Job::Kind busyWith = Job::Kind::None;
};

} // namespace

struct DecodePipeline::Shared {
    Shared(int depth, std::size_t queueBytes) : schedule(depth, queueBytes) {}

    mutable std::mutex mutex;
    DecodeHook decodeHook;          // under the mutex
    std::condition_variable wake;   // workers: work to do, or quit
    std::condition_variable ready;  // waiters: a picture arrived
    bool quit = false;
    std::function<void()> onReady;
    QSize target;

    // The run: its pictures, for exactly the slots the schedule holds ready.
    RunSchedule schedule;
    std::shared_ptr<FrameSource> source;
    std::map<int, Picture> runReady;

    // The still.
    std::uint64_t stillTicket = 0;
    bool stillPending = false;
    Job still;
    std::optional<Picture> stillReady;

    std::vector<std::unique_ptr<Worker>> workers;

    // Whether a worker is decoding a frame whose decoder needs a large
    // working memory; a second such frame waits for it.
    bool heavyBusy = false;

    // reread, when given, reads the frame's bytes again: a frame waiting for
    // its turn lets its bytes go meanwhile. It returns hasFrame or throws.
    // heavy: the frame's headers, read already, showed it needs a turn (its
    // bytes are then empty until the turn comes).
    Picture decodeGated(Worker &self, zd::container::JpegDecoder &decoder, int index,
                        std::vector<std::uint8_t> &bytes, bool hasFrame, QSize target,
                        const std::function<bool()> &reread = {}, bool heavy = false);
    void work(Worker &self);

    void runDecodeHook(int index, const std::atomic<bool> &cancel)
    {
        DecodeHook hook;
        {
            std::lock_guard lock(mutex);
            hook = decodeHook;
        }
        if (hook)
            hook(index, cancel);
    }
};

namespace {

// A progressive frame is decoded through coefficient buffers for the whole
// picture, whatever the scale it is shown at: two bytes a sample, about 250 MB
// for a frame at the pixel limit. Two of those decoding at once would double
// that, so frames whose buffers would pass this take turns.
constexpr double kHeavyDecodeBytes = 64.0 * (1 << 20);

// Enough of a frame to hold its headers up to the frame header.
constexpr std::uint32_t kHeadBytes = 64u << 10;

bool HeavyDecode(const std::vector<std::uint8_t> &bytes)
{
    const zd::container::JpegHeaderInfo h = zd::container::ProbeJpeg(bytes.data(), bytes.size());
    return h.hasFrameHeader && h.coding == zd::container::JpegCoding::Progressive &&
           double(h.width) * h.height * std::max(1, h.components) * 2 > kHeavyDecodeBytes;
}

} // namespace

Picture DecodePipeline::Shared::decodeGated(Worker &self, zd::container::JpegDecoder &decoder, int index,
                                            std::vector<std::uint8_t> &bytes, bool hasFrame, QSize target,
                                            const std::function<bool()> &reread, bool heavy)
{
    if (!hasFrame || !(heavy || HeavyDecode(bytes))) {
        runDecodeHook(index, self.cancel);
        return Decode(decoder, index, bytes, hasFrame, target, &self.cancel);
    }
    {
        std::unique_lock lock(mutex);
        if (heavyBusy && reread) {
            // The frame decoding now holds the memory this budget is for; the
            // bytes of this one (tens of megabytes at most) wait in the file
            // rather than beside it, and are read again when its turn comes.
            lock.unlock();
            std::vector<std::uint8_t>().swap(bytes);
            lock.lock();
        }
        wake.wait(lock, [&] { return !heavyBusy || quit || self.cancel.load(std::memory_order_relaxed); });
        if (heavyBusy) {
            // Cancelled while waiting its turn: nobody wants the picture.
            Picture p;
            p.index = index;
            p.error = std::make_exception_ptr(zd::container::EDecodeCancelled());
            return p;
        }
        heavyBusy = true;
    }
#if defined(__GLIBC__)
    // What earlier frames left free in the allocator goes back before the
    // decoder's buffers arrive, so that the two never add up.
    malloc_trim(0);
#endif
    Picture p;
    p.index = index;
    try {
        if (bytes.empty() && reread)
            hasFrame = reread();
    } catch (...) {
        p.error = std::current_exception();
    }
    if (!p.error) {
        runDecodeHook(index, self.cancel);
        p = Decode(decoder, index, bytes, hasFrame, target, &self.cancel);
    }
    {
        std::lock_guard lock(mutex);
        heavyBusy = false;
    }
    wake.notify_all();
    // The worker's buffer for the next frame's bytes starts small again
    // rather than at the size of this one.
    if (reread)
        std::vector<std::uint8_t>().swap(bytes);
#if defined(__GLIBC__)
    // The decoder's buffers came from the allocator in pieces some of which
    // it keeps for reuse after such a frame; handed back now, the memory
    // returns to what the next file needs instead of the largest frame's.
    malloc_trim(0);
#endif
    return p;
}

namespace {

// The bytes a picture holds, its display and its source counted once when
// they are the same image.
std::size_t PictureBytes(const Picture &p)
{
    std::size_t bytes = std::size_t(std::max<qsizetype>(0, p.display.sizeInBytes()));
    if (!p.source.isNull() && p.source.cacheKey() != p.display.cacheKey())
        bytes += std::size_t(std::max<qsizetype>(0, p.source.sizeInBytes()));
    return bytes;
}

// A decoded picture larger than this is not kept beside the picture made
// from it for the display. It serves only to draw the same frame again at
// another size while paused, and a picture this large is decoded only for a
// large area (a 4K frame on a display larger than 1920 x 1080, an 8K one on a
// 2560 x 1440 display): there the display picture stands in for it, and
// each of the pictures waiting or shown holds a third of the memory.
constexpr std::size_t kKeepSourceBytes = 16u << 20;

// libjpeg's size of a side decoded at 1/denom: rounded up.
std::int64_t Scaled(int side, int denom)
{
    return (std::int64_t(side) + denom - 1) / denom;
}

} // namespace

int DecodePipeline::DisplayScale(QSize frame, QSize area)
{
    if (area.isEmpty() || frame.isEmpty())
        return 1;
    const int aw = area.width(), ah = area.height();
    auto coversWidth = [&](int d) { return Scaled(frame.width(), d) >= aw; };
    auto coversHeight = [&](int d) { return Scaled(frame.height(), d) >= ah; };
    int denom = 1;
    while (denom < 8 && coversWidth(denom * 2) && coversHeight(denom * 2))
        denom *= 2;
    // A frame much wider (or taller) than the area covers it in its short
    // direction only at a large size, where its long side is many times what
    // is shown: it would cost many times the decode and the memory of the
    // picture shown. Beyond four times the area's pixels (more than a frame of
    // the area's own shape ever takes) it scales down by its long side as long
    // as that still covers the area; the filter then enlarges the short side.
    const double budget = 4.0 * aw * ah;
    while (denom < 8 && double(Scaled(frame.width(), denom)) * double(Scaled(frame.height(), denom)) > budget &&
           (coversWidth(denom * 2) || coversHeight(denom * 2)))
        denom *= 2;
    return denom;
}

Picture DecodePipeline::Decode(zd::container::JpegDecoder &decoder, int index, const std::vector<std::uint8_t> &bytes,
                               bool hasFrame, QSize target, const std::atomic<bool> *cancel)
{
    const auto began = Clock::now();
    Picture p;
    p.index = index;
    if (hasFrame) {
        try {
            zd::container::DecodeOptions options;
            // The headers alone give the frame's size; one the probe cannot
            // read is decoded at full size and fails or not in the decoder.
            const zd::container::JpegHeaderInfo header = zd::container::ProbeJpeg(bytes.data(), bytes.size());
            zd::container::Bitmap bitmap;
            if (header.hasFrameHeader) {
                if (!target.isEmpty())
                    options.scaleDenom = DisplayScale(QSize(header.width, header.height), target);
                const QSize decoded(int(Scaled(header.width, options.scaleDenom)),
                                    int(Scaled(header.height, options.scaleDenom)));
                // Decoded at the size shown, colour comes out of the decoder in
                // the form the window paints: the decoded picture is then the
                // display picture itself, with no pass to widen its pixels.
                // One to be resampled stays in 3 bytes a pixel: the filter
                // widens each row as it reads it, at no cost of its own, and
                // the picture is a quarter smaller.
                options.words32 = !target.isEmpty() && decoded == target;
                const int channels = header.components == 1 ? 1 : options.words32 ? 4 : 3;
                // The decoder decodes into the pixels of the bitmap it was
                // handed last time: one of this frame's size, an image let go,
                // serves.
                const std::size_t stride = (std::size_t(decoded.width()) * channels + 3) & ~std::size_t{3};
                bitmap = RecycledBitmap(stride * std::size_t(decoded.height()));
            }
            options.cancel = cancel;
            decoder.decode(bytes.data(), bytes.size(), bitmap, options);
            p.fullSize = QSize(decoder.lastImageWidth(), decoder.lastImageHeight());
            p.scaleDenom = decoder.lastScaleDenom();
            p.source = ToImage(std::move(bitmap));
            // An exact-pixel job takes the decoded picture as it is; a display
            // picture of the decoded size is only widened to 32 bits, and then
            // serves as the source too, so the decoded one is let go at once.
            p.display = target.isEmpty() ? p.source : Resample(p.source, target);
            if (!target.isEmpty() && p.display.size() == p.source.size()) {
                p.source = p.display;
            } else if (!target.isEmpty()) {
                // Kept only where it has detail the display picture lacks: an
                // enlarged picture holds all of its source, and letting the
                // source go at once gives its pixels straight back to this
                // worker's next decode instead of to fresh memory.
                const bool moreDetail =
                    p.source.width() > p.display.width() || p.source.height() > p.display.height();
                if (!moreDetail || std::size_t(p.source.sizeInBytes()) > kKeepSourceBytes)
                    p.source = QImage();
            }
            // A null display means "nothing to decode" to whoever presents it:
            // a frame that decoded but found no memory for its picture must
            // fail, not pass for one that had nothing to show.
            if (p.display.isNull())
                throw std::bad_alloc();
        } catch (...) {
            p.error = std::current_exception();
            p.display = QImage();
            p.source = QImage();
        }
    }
    p.decodeMs = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    return p;
}

void DecodePipeline::Shared::work(Worker &self)
{
    zd::container::JpegDecoder decoder;
    std::vector<std::uint8_t> bytes;
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return quit || stillPending || schedule.hasWork(); });
        if (quit)
            return;
        Job job;
        if (stillPending) {
            job = std::move(still);
            stillPending = false;
        } else {
            job.kind = Job::Kind::Run;
            job.run = schedule.handOut();
            job.index = job.run.frame;
            job.source = source;
            job.target = target;
        }
        self.busyWith = job.kind;
        self.cancel.store(false, std::memory_order_relaxed);
        lock.unlock();

        Picture picture;
        if (job.kind == Job::Kind::Run) {
            auto read = [&] {
                std::lock_guard readerLock(job.source->lock);
                return job.source->reader.readDecodable(static_cast<std::uint32_t>(job.index), bytes);
            };
            lock.lock();
            const bool heavyRunning = heavyBusy;
            lock.unlock();
            bool hasFrame = false;
            bool heavy = false;
            std::exception_ptr readError;
            try {
                if (heavyRunning) {
                    // While a huge progressive frame decodes, the headers of
                    // the next come first: one as large waits for its turn
                    // without its bytes beside the decoder's buffers.
                    std::lock_guard readerLock(job.source->lock);
                    zd::container::Reader &reader = job.source->reader;
                    if (static_cast<std::uint32_t>(job.index) < reader.frameCount()) {
                        reader.readFrameData(static_cast<std::uint32_t>(job.index), bytes, kHeadBytes);
                        heavy = HeavyDecode(bytes);
                    }
                }
                if (heavy) {
                    std::vector<std::uint8_t>().swap(bytes);
                    hasFrame = true;
                } else {
                    hasFrame = read();
                }
            } catch (...) {
                readError = std::current_exception();
            }
            if (readError) {
                picture.index = job.index;
                picture.error = readError;
            } else {
                picture = decodeGated(self, decoder, job.index, bytes, hasFrame, job.target, read, heavy);
            }
        } else {
            picture = decodeGated(self, decoder, job.index, job.bytes, job.hasFrame, job.target);
        }
        job.source.reset();

        const std::size_t bytes = PictureBytes(picture);
        lock.lock();
        self.busyWith = Job::Kind::None;
        const bool cancelled = self.cancel.load(std::memory_order_relaxed);
        bool delivered = false;
        if (job.kind == Job::Kind::Run) {
            delivered = schedule.finish(job.run, cancelled ? std::nullopt : std::optional(bytes));
            if (delivered)
                runReady[job.run.slot] = std::move(picture);
            if (schedule.hasWork())
                wake.notify_all(); // a slot the byte budget held back may go now
        } else if (!cancelled && job.kind == Job::Kind::Still && job.ticket == stillTicket) {
            stillReady = std::move(picture);
            delivered = true;
        }
        if (delivered) {
            ready.notify_all();
            if (onReady) {
                auto callback = onReady;
                lock.unlock();
                callback();
                lock.lock();
            }
        }
    }
}

namespace {

// The workers decode ahead of the frame shown, using whatever processor time
// there is; the window's thread must show each frame at its time. Marked as
// batch work, a worker does not hold a core against the window's thread when
// its timer wakes it: with two cores both busy decoding, the tick otherwise
// came 4 to 6 ms late often enough to cost 720p at 240 fps 2 points of its
// rate. Their share of the processor stays the same.
void MarkAsBatchWork()
{
#if defined(SCHED_BATCH)
    const sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &none); // a hint: a refusal changes nothing
#endif
}

int WorkerCount(int workers)
{
    return workers > 0 ? workers : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

void DecodePipeline::setDecodeHook(DecodeHook hook)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->decodeHook = std::move(hook);
}

DecodePipeline::DecodePipeline(int workers, int depth, std::size_t queueBytes)
    : m_shared(std::make_shared<Shared>(depth > 0 ? depth : WorkerCount(workers) + 2,
                                        queueBytes > 0 ? queueBytes : kQueueBytes))
{
    workers = WorkerCount(workers);
    for (int i = 0; i < workers; ++i) {
        auto worker = std::make_unique<Worker>();
        Worker *self = worker.get();
        // The thread keeps the shared state alive: whatever happens to the
        // pipeline, a worker never touches freed memory.
        worker->thread = std::thread([shared = m_shared, self] {
            MarkAsBatchWork();
            shared->work(*self);
        });
        m_shared->workers.push_back(std::move(worker));
    }
}

DecodePipeline::~DecodePipeline()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->quit = true;
        m_shared->onReady = nullptr;
        for (auto &w : m_shared->workers)
            w->cancel.store(true);
    }
    m_shared->wake.notify_all();
    // Cancelled decodes end at their next check, within milliseconds.
    for (auto &w : m_shared->workers)
        if (w->thread.joinable())
            w->thread.join();
}

void DecodePipeline::setReadyCallback(std::function<void()> callback)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->onReady = std::move(callback);
}

void DecodePipeline::setTargetSize(QSize size)
{
    {
        std::lock_guard lock(m_shared->mutex);
        Shared &s = *m_shared;
        if (size == s.target)
            return;
        s.target = size;
        if (!s.schedule.active())
            return;
        // What the run made for the old size is made again for the new one,
        // from the frame the caller takes next; decodes in flight for the old
        // size are cancelled and their pictures dropped when they come back.
        s.schedule.restart();
        s.runReady.clear();
        for (auto &w : s.workers)
            if (w->busyWith == Job::Kind::Run)
                w->cancel.store(true);
    }
    m_shared->wake.notify_all();
}

QSize DecodePipeline::targetSize() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->target;
}

void DecodePipeline::startRun(std::shared_ptr<FrameSource> source, int firstSlot, int count,
                              std::optional<Picture> seed, int loopFrom)
{
    bool seeded = false;
    {
        std::lock_guard lock(m_shared->mutex);
        Shared &s = *m_shared;
        s.source = std::move(source);
        s.schedule.start(firstSlot, count, loopFrom);
        s.runReady.clear();
        if (seed && s.schedule.seed(PictureBytes(*seed))) {
            s.runReady[firstSlot] = std::move(*seed);
            seeded = true;
        }
        for (auto &w : s.workers)
            if (w->busyWith == Job::Kind::Run)
                w->cancel.store(true);
    }
    m_shared->wake.notify_all();
    if (seeded)
        m_shared->ready.notify_all();
}

void DecodePipeline::stopRun()
{
    {
        std::lock_guard lock(m_shared->mutex);
        Shared &s = *m_shared;
        s.schedule.stop();
        s.source.reset();
        s.runReady.clear();
        for (auto &w : s.workers)
            if (w->busyWith == Job::Kind::Run)
                w->cancel.store(true);
    }
    m_shared->wake.notify_all(); // a decode waiting its turn learns it is cancelled
}

bool DecodePipeline::running() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->schedule.active();
}

std::optional<Picture> DecodePipeline::takeRun(int slot)
{
    std::optional<Picture> picture;
    {
        std::lock_guard lock(m_shared->mutex);
        Shared &s = *m_shared;
        if (!s.schedule.take(slot))
            return std::nullopt;
        const auto it = s.runReady.find(slot);
        picture = std::move(it->second);
        s.runReady.erase(s.runReady.begin(), std::next(it));
    }
    m_shared->wake.notify_all();
    return picture;
}

std::optional<Picture> DecodePipeline::takeNewest(int upTo, int *slot)
{
    std::optional<int> newest;
    {
        std::lock_guard lock(m_shared->mutex);
        newest = m_shared->schedule.newestReady(upTo);
        if (!newest)
            return std::nullopt;
    }
    *slot = *newest;
    return takeRun(*newest);
}

void DecodePipeline::skipAhead(int slot)
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->schedule.skipAhead(slot))
            return;
    }
    m_shared->wake.notify_all();
}

bool DecodePipeline::waitRun(int slot, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_shared->mutex);
    Shared &s = *m_shared;
    return s.ready.wait_for(lock, timeout, [&] { return s.schedule.ready(slot) || s.schedule.neverProduced(slot); }) &&
           s.schedule.ready(slot);
}

std::uint64_t DecodePipeline::decodeStill(int index, std::vector<std::uint8_t> bytes, bool hasFrame)
{
    std::uint64_t ticket;
    {
        std::lock_guard lock(m_shared->mutex);
        Shared &s = *m_shared;
        ticket = ++s.stillTicket;
        s.still = Job{};
        s.still.kind = Job::Kind::Still;
        s.still.index = index;
        s.still.ticket = ticket;
        s.still.bytes = std::move(bytes);
        s.still.hasFrame = hasFrame;
        s.still.target = s.target;
        s.stillPending = true;
        s.stillReady.reset();
        for (auto &w : s.workers)
            if (w->busyWith == Job::Kind::Still)
                w->cancel.store(true);
    }
    m_shared->wake.notify_all(); // an idle worker, not only one waiting its turn
    return ticket;
}

std::optional<Picture> DecodePipeline::takeStill(std::uint64_t ticket)
{
    std::lock_guard lock(m_shared->mutex);
    Shared &s = *m_shared;
    if (ticket != s.stillTicket || !s.stillReady)
        return std::nullopt;
    std::optional<Picture> picture = std::move(s.stillReady);
    s.stillReady.reset();
    return picture;
}

bool DecodePipeline::waitStill(std::uint64_t ticket, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_shared->mutex);
    Shared &s = *m_shared;
    return s.ready.wait_for(lock, timeout, [&] { return ticket != s.stillTicket || s.stillReady.has_value(); }) &&
           ticket == s.stillTicket && s.stillReady.has_value();
}

int DecodePipeline::readyCount() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->schedule.readyCount();
}

std::size_t DecodePipeline::readyBytes() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->schedule.readyBytes();
}

int DecodePipeline::workerCount() const
{
    return static_cast<int>(m_shared->workers.size());
}

} // namespace zd::playback
