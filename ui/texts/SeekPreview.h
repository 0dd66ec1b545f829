#pragma once
// What the position bar tells while the pointer is over it: the time and frame
// under the pointer as a tooltip, and a small picture of that frame above the
// bar. Pictures are decoded beside the player, one at a time, the latest wish
// winning, so a fast drag costs no queue of stale frames.

#include <QObject>
#include <QPoint>

class QLabel;
class QSlider;

namespace zd::playback {
class Playback;
}

namespace zd::ui {

class ScreenTexts;

// The value of `bar` under the point `pos` (in the bar's coordinates), as a
// click there would choose it.
int SliderValueAt(const QSlider *bar, const QPoint &pos);

class SeekPreview : public QObject {
    Q_OBJECT

public:
    SeekPreview(QSlider *bar, zd::playback::Playback *playback, const ScreenTexts *texts);

    QLabel *picture() const { return m_preview; }
    // The bar's values are frames of the whole recording (on) or of the file
    // shown (off, as it starts).
    void setSpansRecording(bool on) { m_spansRecording = on; }
    // The frame the picture shows (-1: none yet).
    int frameShown() const { return m_shown; }
    static constexpr int kWidth = 160;

signals:
    void shown(int frame);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showTooltip(int value, const QPoint &globalPos);
    void request(int frame, const QPoint &globalPos);
    void startDecode();
    void place();
    void hide();

    QSlider *m_bar;
    zd::playback::Playback *m_playback;
    const ScreenTexts *m_texts;
    QLabel *m_preview = nullptr;
    int m_wanted = -1;   // the frame under the pointer
    int m_busy = -1;     // the frame being decoded, -1 when none
    int m_shown = -1;
    unsigned m_file = 0; // counts the opens, so a preview of an earlier file is told apart
    QPoint m_at;
    bool m_spansRecording = false;
};

} // namespace zd::ui
