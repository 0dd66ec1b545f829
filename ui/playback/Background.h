#pragma once
// Work for the extras that must stay off the window's thread: reading and
// decoding a frame for a preview or a saved picture. The container is opened
// with a shared lock by a reader of the job's own, so the player's reader and
// its lock rules are untouched.

#include "ui/playback/DecodePipeline.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace zd::playback {

// The pool hands a task to its thread, and the result back, under Qt's own
// locks, which the thread sanitizer cannot see (Qt is not built for it); this
// counter states the same order in a form it can: each side makes its part
// whole before the count goes up, and the other side reads the count before it
// touches that part.
inline std::atomic<std::uint64_t> &BackgroundHandoff()
{
    static std::atomic<std::uint64_t> handoffs{0};
    return handoffs;
}

// Runs `job` on the global thread pool and hands its result to `done` on the
// thread of `receiver`; nothing is handed over once `receiver` is gone.
template <typename T>
void RunInBackground(QObject *receiver, std::function<T()> job, std::function<void(const T &)> done)
{
    auto promise = std::make_shared<QPromise<T>>();
    auto *watcher = new QFutureWatcher<T>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, receiver, [watcher, done = std::move(done)] {
        BackgroundHandoff().load(std::memory_order_acquire);
        if (watcher->future().resultCount() > 0)
            done(watcher->future().result());
        watcher->deleteLater();
    });
    watcher->setFuture(promise->future());
    promise->start();
    std::function<void()> task = [promise, job = std::move(job)] {
        BackgroundHandoff().load(std::memory_order_acquire);
        T result = job();
        BackgroundHandoff().fetch_add(1, std::memory_order_release);
        promise->addResult(std::move(result));
        promise->finish();
    };
    BackgroundHandoff().fetch_add(1, std::memory_order_release);
    QThreadPool::globalInstance()->start(std::move(task));
}

// Frame `index` of the container at `path`, read beside the player and decoded
// for `target` (an empty size: the frame's full size). The picture's error is
// set when the file or the frame cannot be read or decoded.
Picture DecodeFrameOf(const std::string &path, int index, QSize target,
                      const std::atomic<bool> *cancel = nullptr);

} // namespace zd::playback
