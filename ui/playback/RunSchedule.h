#pragma once
// The schedule of a play run's decodes: which slot a worker decodes next,
// whether there is one now, and which pictures that come back the run still
// wants. A plain value with no thread, lock or picture of its own: the decode
// pipeline keeps one under its mutex, asks it before handing out work, and
// tells it what came back and what its caller took. The pipeline keeps a
// picture for exactly the slots this schedule holds ready; here are only their
// sizes in bytes.
//
// Slots. A run of `count` frames from `firstSlot`: slot s holds frame s for s
// below count, and slot `count`, the run's last, holds frame 0, the picture
// shown once the run has gone past its last frame. A first slot past that is
// itself the last slot (and holds frame 0). A looping run (0 <= loopFrom <
// count) has no last slot: from `count` on, its slots hold the frames from
// loopFrom to count - 1 again and again, so that the join is decoded ahead
// like any other frame (an A-B loop is a run whose count ends after B).
//
// Handing out. Slots go to workers in order, each once (a restart hands them
// out again), while all of these hold:
// - the run is active and the next slot is not past its last one;
// - the next slot is fewer than `depth` slots ahead of the slot the caller
//   takes next, or of the skip floor when the run has skipped further ahead;
// - it is the slot the caller takes next, which is always decoded however
//   large its picture; or the pictures ready, with those in flight and this
//   one each counted at the size of the latest picture made, fit in
//   `queueBytes`.
// Decodes handed out for an earlier run still count while in flight: their
// pictures are still being made.
//
// Taking a ready slot forgets every earlier one: their pictures are dropped
// and those that come back for them later are refused. Skipping ahead to a
// slot moves the next slot handed out on to it (never back, never past the
// last slot); the slots passed over are not decoded, and decoding ahead counts
// from there (the skip floor) until the caller takes past it.
//
// A slot will never be produced when no run is active, when it is past the
// run's last slot, or when it was taken or forgotten by a take. (A slot
// passed over by a skip and never handed out is not known as such here.)

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace zd::playback {

class RunSchedule {
public:
    // A slot handed to a worker: the frame to decode for it, and the run it
    // belongs to, so that a picture coming back for an earlier run is refused.
    struct Work {
        int slot = 0;
        int frame = 0;
        std::uint64_t run = 0;
    };

    // depth: how many slots may be decoded or ready ahead (1 at least).
    // queueBytes: what the pictures ready and in flight may hold together.
    RunSchedule(int depth, std::size_t queueBytes);

    // A new run, with nothing ready; the last run's pictures are forgotten.
    // loopFrom outside 0..count-1: the run does not loop.
    void start(int firstSlot, int count, int loopFrom = -1);
    // Right after start: the first slot's picture is made already and is
    // ready without a decode. False, and nothing is kept, when the first slot
    // is past the run's frames (it holds frame 0, not the frame given).
    bool seed(std::size_t pictureBytes);
    // No more slots are handed out; what was ready is forgotten.
    void stop();
    // The run's pictures are to be made again (for a new display size): what
    // was ready is forgotten, decodes in flight are refused when they come
    // back, and slots are handed out again from the one the caller takes next.
    // Nothing happens when no run is active.
    void restart();

    bool active() const { return m_active; }
    int frameOfSlot(int slot) const;
    int lastSlot() const { return m_lastSlot; } // INT_MAX for a looping run
    int nextSlot() const { return m_nextSlot; }
    int takenUpTo() const { return m_takenUpTo; } // slots below it are taken or forgotten

    // Whether a worker is to be handed a slot now; handOut hands it out (only
    // when hasWork() is true).
    bool hasWork() const;
    Work handOut();
    // A decode handed out came back, with a picture of pictureBytes, or with
    // none worth keeping (cancelled). True when the picture is to be kept as
    // its slot's: it is of this run and its slot was not taken or forgotten.
    // Either way it no longer counts as in flight.
    bool finish(const Work &work, std::optional<std::size_t> pictureBytes);

    bool ready(int slot) const { return m_ready.count(slot) != 0; }
    // The latest slot ready at or before upTo.
    std::optional<int> newestReady(int upTo) const;
    // Takes a ready slot, forgetting every earlier one; false, and nothing
    // changes, when the slot is not ready.
    bool take(int slot);
    // True when the next slot handed out moved on.
    bool skipAhead(int slot);
    bool neverProduced(int slot) const;

    int readyCount() const { return static_cast<int>(m_ready.size()); }
    std::size_t readyBytes() const { return m_readyBytes; }
    int inFlight() const { return m_inFlight; }

private:
    void forgetReady();

    int m_depth;
    std::size_t m_queueBytes;

    bool m_active = false;
    std::uint64_t m_run = 0;        // changes whenever pictures in flight stop being wanted
    int m_count = 0;
    int m_loopFrom = -1;
    int m_lastSlot = -1;
    int m_nextSlot = 0;
    int m_takenUpTo = 0;
    int m_skipFloor = 0;
    std::map<int, std::size_t> m_ready; // slot -> its picture's bytes
    std::size_t m_readyBytes = 0;
    std::size_t m_lastBytes = 0;    // of the latest picture made: the guess for one in flight
    int m_inFlight = 0;             // handed out, for any run, and not yet back
};

} // namespace zd::playback
