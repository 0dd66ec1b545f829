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
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace zd::playback {

// Runs `job` on the global thread pool and hands its result to `done` on the
// thread of `receiver`; nothing is handed over once `receiver` is gone.
template <typename T>
void RunInBackground(QObject *receiver, std::function<T()> job, std::function<void(const T &)> done)
{
    auto promise = std::make_shared<QPromise<T>>();
    auto *watcher = new QFutureWatcher<T>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, receiver, [watcher, done = std::move(done)] {
        if (watcher->future().resultCount() > 0)
            done(watcher->future().result());
        watcher->deleteLater();
    });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, job = std::move(job)] {
        promise->addResult(job());
        promise->finish();
    });
}

// Frame `index` of the container at `path`, read beside the player and decoded
// for `target` (an empty size: the frame's full size). The picture's error is
// set when the file or the frame cannot be read or decoded.
Picture DecodeFrameOf(const std::string &path, int index, QSize target,
                      const std::atomic<bool> *cancel = nullptr);

} // namespace zd::playback
