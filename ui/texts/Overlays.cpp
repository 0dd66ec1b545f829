#include "ui/texts/Overlays.h"

#include "ui/playback/Playback.h"
#include "ui/texts/PositionReadout.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <filesystem>

namespace zd::ui {

namespace {

// Light text on a dimmed patch of the picture.
const QString kOverlayStyle = QStringLiteral(
    "QLabel { color: white; background-color: rgba(0, 0, 0, 170); border-radius: 4px; padding: 4px 8px; }");

QString WithoutPath(const QString &reason, const QString &path)
{
    // The reader names the file first ("PATH: why"); the message names it once.
    const QString prefix = path + QStringLiteral(": ");
    return reason.startsWith(prefix) ? reason.mid(prefix.size()) : reason;
}

} // namespace

QString RefusalMessage(const ScreenTexts &texts, const QString &path, const QString &reason)
{
    const QString name = QFileInfo(path).fileName();
    const QString shown = name.isEmpty() ? path : name;
    const QByteArray bytes = QFile::encodeName(path);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::path(bytes.toStdString()), error))
        return texts[Text::CannotOpenMissing].arg(shown);
    // The reader's words for these have translations of their own.
    if (reason.endsWith(QStringLiteral(": is in use by another program")))
        return texts[Text::CannotOpenInUse].arg(shown);
    if (reason.endsWith(QStringLiteral(": permission denied")))
        return texts[Text::CannotOpenDenied].arg(shown);
    // Anything else in the reader's own words.
    const QString why = WithoutPath(reason, path);
    if (why.isEmpty())
        return texts[Text::CannotOpenNotKqc].arg(shown);
    return texts[Text::CannotOpenReason].arg(shown, why);
}

Overlays::Overlays(QWidget *video, zd::playback::Playback *playback)
    : QObject(video), m_video(video), m_playback(playback)
{
    setObjectName(QStringLiteral("overlays"));

    m_readout = makeLabel("positionReadout");
    QFont bold = m_readout->font();
    bold.setBold(true);
    m_readout->setFont(bold);
    m_fade = new QGraphicsOpacityEffect(m_readout);
    m_fade->setOpacity(1.0);
    m_readout->setGraphicsEffect(m_fade);
    m_fadeOut = new QPropertyAnimation(m_fade, "opacity", this);
    m_fadeOut->setStartValue(1.0);
    m_fadeOut->setEndValue(0.0);
    m_fadeOut->setDuration(kReadoutFadeMs);
    connect(m_fadeOut, &QPropertyAnimation::finished, m_readout, &QWidget::hide);
    m_hold = new QTimer(this);
    m_hold->setSingleShot(true);
    m_hold->setInterval(kReadoutHoldMs);
    connect(m_hold, &QTimer::timeout, m_fadeOut, [this] { m_fadeOut->start(); });

    m_message = makeLabel("overlayMessage");
    m_messageHold = new QTimer(this);
    m_messageHold->setSingleShot(true);
    connect(m_messageHold, &QTimer::timeout, m_message, &QWidget::hide);

    m_stats = makeLabel("playbackStats");
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    m_stats->setFont(mono);
    m_statsRefresh = new QTimer(this);
    m_statsRefresh->setInterval(kStatsRefreshMs);
    connect(m_statsRefresh, &QTimer::timeout, this, [this] { refreshStats(); });

    // While the readout is up, it follows the frames.
    connect(m_playback, &zd::playback::Playback::positionChanged, this, [this](int frame) {
        if (m_readout->isVisible()) {
            m_readout->setText(readoutText(frame));
            m_readout->adjustSize(); // more digits need more room
        }
    });
    // A pause, whatever caused it, brings the readout up once the state is final.
    connect(m_playback, &zd::playback::Playback::stateChanged, this, [this] {
        const bool paused = m_wasPlaying && !m_playback->playing();
        m_wasPlaying = m_playback->playing();
        if (paused && m_playback->loaded())
            QTimer::singleShot(0, this, [this] {
                if (m_playback->loaded() && !m_playback->playing())
                    showReadout();
            });
    });
    // The late-frame count and the rest start again with each file.
    connect(m_playback, &zd::playback::Playback::opened, this, [this] {
        m_lastStatsFrames = 0;
        if (m_stats->isVisible())
            refreshStats();
        // Each file of a list is named by its place as it comes.
        if (m_playback->recording().isList())
            QTimer::singleShot(0, this, [this] { showReadout(); });
    });
    video->installEventFilter(this);
}

QLabel *Overlays::makeLabel(const char *name)
{
    auto *label = new QLabel(m_video);
    label->setObjectName(QString::fromLatin1(name));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(kOverlayStyle);
    label->hide();
    return label;
}

void Overlays::setTexts(const ScreenTexts &texts)
{
    m_texts = texts;
    if (m_stats->isVisible())
        refreshStats();
}

// ---------------------------------------------------------------------------
// Readout

QString Overlays::readoutText(int frame) const
{
    QString text = QString::fromStdString(PositionReadout(unsigned(std::max(frame, 0)), m_playback->frameCount(),
                                                          m_playback->fps(), m_texts[Text::ReadoutFrame].toStdString()));
    // A speed beyond the bar is named, since the bar shows only the nearest.
    if (m_playback->beyondBar())
        text += u'\n' + m_texts[Text::ReadoutSpeed].arg(m_playback->speedFactor());
    // In a list, which file of it this is.
    const zd::playback::Recording &list = m_playback->recording();
    if (list.isList()) {
        // Where this is in the whole recording, and in the file shown.
        text += u'\n' + QString::fromStdString(RecordingReadout(list, list.index(), frame,
                                                                m_texts[Text::ReadoutRecording].toStdString()));
        text += u'\n' + m_texts[Text::ReadoutFile].arg(list.index() + 1).arg(list.size());
    }
    return text;
}

void Overlays::showReadout()
{
    if (!m_playback->loaded())
        return;
    m_readout->setText(readoutText(m_playback->position()));
    placeReadout();
    m_readout->adjustSize();
    m_fadeOut->stop();
    m_fade->setOpacity(1.0);
    m_readout->show();
    m_readout->raise();
    m_hold->start();
}

void Overlays::placeReadout()
{
    // Readable from the sofa in full screen, and no larger than needed in the
    // window.
    const int height = m_video->height();
    QFont font = m_readout->font();
    const int pixels = std::clamp(height / 28, 16, 40);
    if (font.pixelSize() != pixels) {
        font.setPixelSize(pixels);
        m_readout->setFont(font);
        m_readout->adjustSize();
    }
    const int margin = std::max(12, pixels * 3 / 4);
    m_readout->move(margin, margin);
}

// ---------------------------------------------------------------------------
// Messages

void Overlays::showMessage(const QString &text, int ms, bool byCommand)
{
    m_messageText = text;
    placeMessage();
    m_message->show();
    m_message->raise();
    m_sticky = ms <= 0;
    m_stickyFresh = m_sticky && byCommand;
    if (m_sticky)
        m_messageHold->stop();
    else
        m_messageHold->start(ms);
}

void Overlays::commandDone()
{
    // The command that showed a sticky message is not the next one.
    if (!m_sticky)
        return;
    if (m_stickyFresh) {
        m_stickyFresh = false;
        return;
    }
    m_sticky = false;
    m_message->hide();
}

void Overlays::holdMessage()
{
    m_stickyFresh = m_sticky;
}

void Overlays::placeMessage()
{
    m_message->setFont(m_readout->font());
    const int margin = std::max(12, m_readout->font().pixelSize() * 3 / 4);
    // The message wraps to the video's width; a word too long for a line (a
    // path) is cut in its middle, so its start and the file's name stay.
    const int room = std::max(40, m_video->width() - 2 * margin - 20);
    const QFontMetrics metrics(m_message->font());
    QStringList words = m_messageText.split(u' ');
    for (QString &word : words)
        if (metrics.horizontalAdvance(word) > room)
            word = metrics.elidedText(word, Qt::ElideMiddle, room);
    const QString text = words.join(u' ');
    // One line where it fits; QLabel's own wrapping would break a short
    // message into a narrow column.
    const bool wraps = metrics.horizontalAdvance(text) > room;
    m_message->setWordWrap(wraps);
    m_message->setText(text);
    if (wraps) {
        const QMargins margins = m_message->contentsMargins();
        m_message->setFixedWidth(room + 16 + margins.left() + margins.right());
        m_message->setFixedHeight(m_message->heightForWidth(m_message->width()));
    } else {
        m_message->setMinimumSize(0, 0);
        m_message->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_message->adjustSize();
    }
    m_message->move(margin, std::max(0, m_video->height() - m_message->height() - margin));
}

// ---------------------------------------------------------------------------
// Statistics

void Overlays::toggleStats()
{
    if (m_stats->isVisible()) {
        m_statsRefresh->stop();
        m_stats->hide();
        return;
    }
    m_lastStatsFrames = m_playback->stats().framesShown;
    m_lastStatsAt.start();
    refreshStats();
    m_stats->show();
    m_stats->raise();
    m_statsRefresh->start();
}

void Overlays::refreshStats()
{
    const zd::playback::Stats s = m_playback->stats();
    // The delivered rate over the last refresh, so that it follows the present
    // speed rather than everything played so far.
    const double elapsed = m_lastStatsAt.isValid() ? m_lastStatsAt.restart() / 1000.0 : 0;
    const double delivered = elapsed > 0 && m_playback->playing() && s.framesShown >= m_lastStatsFrames
                                 ? double(s.framesShown - m_lastStatsFrames) / elapsed
                                 : 0;
    m_lastStatsFrames = s.framesShown;
    const QString file = QFileInfo(QFile::decodeName(QByteArray::fromStdString(s.file))).fileName();
    QString text = file.isEmpty() ? m_texts[Text::StatsNoFile] : file;
    if (!file.isEmpty() && s.pictureSize.isValid())
        text += u'\n' +
                m_texts[Text::StatsSize].arg(s.pictureSize.width()).arg(s.pictureSize.height()).arg(s.decodeScale);
    text += u'\n' + m_texts[Text::StatsRate].arg(s.targetRate).arg(delivered, 0, 'f', 1);
    text += u'\n' + m_texts[Text::StatsLate].arg(s.lateTicks);
    if (s.framesSkipped > 0)
        text += u'\n' + m_texts[Text::StatsSkipped].arg(s.framesSkipped);
    text += u'\n' + m_texts[Text::StatsDecode].arg(s.decodeMsMedian, 0, 'f', 1).arg(s.workers);
    text += u'\n' + m_texts[Text::StatsQueue].arg(s.queued);
    m_stats->setText(text);
    m_stats->adjustSize();
    const int margin = 12;
    m_stats->move(std::max(0, m_video->width() - m_stats->width() - margin), margin);
}

bool Overlays::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_video && event->type() == QEvent::Resize) {
        placeReadout();
        if (m_message->isVisible())
            placeMessage();
        if (m_stats->isVisible())
            refreshStats();
    }
    return false;
}

} // namespace zd::ui
