/*
 * Decodes one frame and encodes it as PNG away from the caller's thread. save() hands SaveFrame to
 * a background worker; SaveFrame pushes the encoder's output through OutputDevice into an
 * OutputFile and returns an empty string or a reason, which finished() passes on. Saver and worker
 * share the atomic cancel flag, checked after decoding and at each write.
 */
#include "ui/window/FrameSaver.h"

#include "runtime/Exceptions.h"
#include "runtime/OutputFile.h"
#include "ui/commands/ErrorBox.h"
#include "ui/playback/Background.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QImageWriter>

namespace zd::ui {

namespace {

// Hands the encoder's bytes to the safe file; a cancel makes the next write
// fail, which ends the encoding early.
class OutputDevice : public QIODevice {
public:
    OutputDevice(zd::OutputFile &file, const std::atomic<bool> &cancel) : m_file(file), m_cancel(cancel)
    {
        open(QIODevice::WriteOnly);
    }
    bool isSequential() const override { return true; }
    QString failure;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (m_cancel.load() || !failure.isEmpty())
            return -1;
        // An exception must not unwind through the encoder, so its text is kept for SaveFrame and
        // the encoder sees a plain write error.
        try {
            m_file.write(data, std::size_t(size));
        } catch (...) {
            failure = CurrentExceptionMessage();
            return -1;
        }
        return size;
    }

private:
    zd::OutputFile &m_file;
    const std::atomic<bool> &m_cancel;
};

QString SystemReason(const QString &message)
{
    // "Unable to write to PATH. No space left on device": the user needs the
    // reason; the path is already in the message around it.
    const qsizetype dot = message.lastIndexOf(QStringLiteral(". "));
    // The last ". " counts, so one inside the path does no harm: "Cannot write a. b.png. Disk
    // full" gives "Disk full".
    return dot >= 0 ? message.mid(dot + 2) : message;
}

} // namespace

FrameSaver::FrameSaver(QObject *parent) : QObject(parent) {}

FrameSaver::~FrameSaver()
{
    cancel();
}

void FrameSaver::cancel()
{
    if (m_cancel)
        m_cancel->store(true);
}

QString FrameSaver::SaveFrame(const std::string &container, int frame, const QString &target,
                              const std::atomic<bool> &cancel)
{
    const zd::playback::Picture picture = zd::playback::DecodeFrameOf(container, frame, QSize(), &cancel);
    // Checked before the error, so a decode broken off by a cancel is reported as cancelled.
    if (cancel.load())
        return QStringLiteral("cancelled");
    if (picture.error) {
        try {
            std::rethrow_exception(picture.error);
        } catch (...) {
            return CurrentExceptionMessage();
        }
    }
    if (picture.source.isNull())
        return QStringLiteral("no picture");
    QDir().mkpath(QFileInfo(target).absolutePath());
    try {
        zd::OutputFile file(QFile::encodeName(target).toStdString());
        OutputDevice device(file, cancel);
        QImageWriter writer(&device, "png");
        if (!writer.write(picture.source)) {
            if (cancel.load())
                return QStringLiteral("cancelled");
            return device.failure.isEmpty() ? writer.errorString() : SystemReason(device.failure);
        }
        // Reached only after a complete encoding; the returns above leave the file uncommitted.
        file.commit(false);
    } catch (...) {
        return SystemReason(CurrentExceptionMessage());
    }
    return QString();
}

bool FrameSaver::save(const std::string &container, int frame, const QString &target)
{
    if (m_busy)
        return false;
    m_busy = true;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    // The worker's own share keeps the flag alive after the saver is gone; a new flag for each
    // save keeps an earlier cancel from stopping this one.
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    zd::playback::RunInBackground<QString>(
        this, [container, frame, target, cancel] { return SaveFrame(container, frame, target, *cancel); },
        [this, target](const QString &reason) {
            // Cleared before the signal, so that a slot called directly by it can start the next
            // save.
            m_busy = false;
            emit finished(target, reason);
        });
    return true;
}

} // namespace zd::ui
