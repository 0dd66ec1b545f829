#pragma once
// Full screen for a framed main window: the video area alone fills the screen,
// the bottom bar comes back over the picture for a while when the mouse moves,
// and the pointer hides while it rests over the picture. Leaving puts the
// window back exactly as it was (normal or maximized, its place, its size
// limits), also when the desktop ends full screen by its own means.

#include <QObject>
#include <QRect>
#include <QSize>

#include <functional>

class QMainWindow;
class QTimer;
class QWidget;

namespace zd::ui {

class FullScreen : public QObject {
    Q_OBJECT

public:
    // fillClient(true) lays the video area over the whole client area,
    // fillClient(false) puts the window's own layout back.
    FullScreen(QMainWindow *window, QWidget *menuBar, QWidget *bottomBar, QWidget *video,
               std::function<void(bool)> fillClient);

    bool active() const { return m_active; }
    void toggle();
    void enter();
    void leave();

    static constexpr int kBarMs = 2000;
    static constexpr int kCursorIdleMs = 1500;

signals:
    void changed(bool active);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool barInUse() const;

    QMainWindow *m_window;
    QWidget *m_menuBar;
    QWidget *m_bar;
    QWidget *m_video;
    std::function<void(bool)> m_fillClient;
    QTimer *m_barHold = nullptr;
    QTimer *m_cursorIdle = nullptr;

    bool m_active = false;
    bool m_reached = false; // the window has covered its screen since entering
    Qt::WindowStates m_savedState;
    QRect m_savedGeometry;
    QSize m_savedMinimum;
    QSize m_savedMaximum;
    bool m_savedMenuVisible = true;
    bool m_savedBarVisible = true;
    bool m_savedBarFill = false;
};

} // namespace zd::ui
