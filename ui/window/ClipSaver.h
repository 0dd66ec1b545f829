#pragma once
// Saves frames of a container as a new container, byte for byte (no decoding,
// no encoding), on a worker: one save at a time, reporting its progress, and
// through the container writer's safe replacement, so a save that fails or is
// stopped leaves no file under the chosen name. Destroying the saver, or
// cancel(), stops a save in progress at its next frame.

#include <QObject>
#include <QString>

class QTimer;

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace zd::ui {

class ClipSaver : public QObject {
    Q_OBJECT

public:
    explicit ClipSaver(QObject *parent = nullptr);
    ~ClipSaver() override;

    bool busy() const { return m_busy; }
    // Starts writing frames [first, end) of the container at `container` to
    // `target`; false (and nothing starts) while another save runs.
    bool save(const std::string &container, int first, int end, const QString &target);
    void cancel();

signals:
    // Whole percent done, reported a few times a second while it changes.
    void progress(int percent);
    // reason: empty when the file was saved.
    void finished(const QString &target, const QString &reason);

private:
    bool m_busy = false;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::shared_ptr<std::atomic<int>> m_percent;
    int m_lastPercent = -1;
    QTimer *m_poll;
};

} // namespace zd::ui
