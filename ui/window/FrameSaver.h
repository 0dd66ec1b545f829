#pragma once
// Saves a frame of a container, decoded at its full size, as a PNG file: on a
// worker, one save at a time, through the project's safe file replacement (a
// temporary file renamed into place), so a full disk or a quit in the middle
// leaves no broken file. Destroying the saver (the window closing) cancels a
// save in progress; it ends within a fraction of a second.

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <string>

namespace zd::ui {

class FrameSaver : public QObject {
    Q_OBJECT

public:
    explicit FrameSaver(QObject *parent = nullptr);
    ~FrameSaver() override;

    bool busy() const { return m_busy; }
    // Starts saving frame `frame` of the container at `container` as `target`;
    // false (and nothing starts) while another save runs.
    bool save(const std::string &container, int frame, const QString &target);
    void cancel();

    // The work itself, on the calling thread; empty when saved, else why not.
    static QString SaveFrame(const std::string &container, int frame, const QString &target,
                             const std::atomic<bool> &cancel);

signals:
    // reason: empty when the file was saved.
    void finished(const QString &target, const QString &reason);

private:
    bool m_busy = false;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace zd::ui
