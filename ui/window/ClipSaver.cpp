/*
 * Runs a clip copy on a background worker and brings its progress and outcome back as signals. The
 * two threads share two atomics per save, a cancel flag and a percentage, held by shared pointers
 * so that the job can outlive the saver. A timer runs from save until the worker's callback and
 * turns the percentage into progress signals.
 */
#include "ui/window/ClipSaver.h"

#include "container/Editing.h"
#include "ui/commands/ErrorBox.h"
#include "ui/playback/Background.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace zd::ui {

ClipSaver::ClipSaver(QObject *parent) : QObject(parent), m_poll(new QTimer(this))
{
    // The worker only counts; the window's thread looks at the count a few
    // times a second, so a fast copy cannot flood it with news.
    m_poll->setInterval(100);
    connect(m_poll, &QTimer::timeout, this, [this] {
        const int now = m_percent ? m_percent->load(std::memory_order_relaxed) : 0;
        if (now != m_lastPercent) {
            m_lastPercent = now;
            emit progress(now);
        }
    });
}

ClipSaver::~ClipSaver()
{
    cancel();
}

// Only raises the flag and does not wait; the outcome still arrives through finished. Before the
// first save there is no flag to raise.
void ClipSaver::cancel()
{
    if (m_cancel)
        m_cancel->store(true);
}

bool ClipSaver::save(const std::string &container, int first, int end, const QString &target)
{
    if (m_busy)
        return false;
    m_busy = true;
    // A fresh flag for each save, so an earlier cancel cannot stop this one.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    auto percent = std::make_shared<std::atomic<int>>(0);
    m_percent = percent;
    // No real percentage is -1, so the first tick reports even 0.
    m_lastPercent = -1;
    m_poll->start();
    auto job = [container, first, end, target, cancel, percent]() -> QString {
        // Saving over the file being read would replace it while it is copied.
        const QFileInfo in(QFile::decodeName(QByteArray::fromStdString(container)));
        const QFileInfo out(target);
        // Canonical paths see through links. They are empty for missing files, so without the
        // exists test two missing files would compare equal.
        if (out.exists() && in.canonicalFilePath() == out.canonicalFilePath())
            return QStringLiteral("it is the file being played");
        zd::container::EditProgress progress;
        progress.cancel = cancel.get();
        progress.report = [percent](std::uint64_t done, std::uint64_t total) {
            // 50 of 200 gives 25; a total of 0 counts as complete and avoids a division by zero.
            percent->store(total ? int(done * 100 / total) : 100, std::memory_order_relaxed);
        };
        try {
            zd::container::CutClip(container, std::uint32_t(first), std::uint32_t(end),
                                   QFile::encodeName(target).toStdString(), progress);
        } catch (const zd::container::EEditCancelled &) {
            return QStringLiteral("cancelled");
        } catch (...) {
            return CurrentExceptionMessage();
        }
        return QString();
    };
    zd::playback::RunInBackground<QString>(this, std::move(job), [this, target](const QString &reason) {
        // Cleared before the signal, so a slot on finished can start the next save.
        m_busy = false;
        m_poll->stop();
        emit finished(target, reason);
    });
    return true;
}

} // namespace zd::ui
