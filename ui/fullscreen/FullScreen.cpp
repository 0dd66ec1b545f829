#include "ui/fullscreen/FullScreen.h"

#include <QAbstractSlider>
#include <QEvent>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace zd::ui {

FullScreen::FullScreen(QMainWindow *window, QWidget *menuBar, QWidget *bottomBar, QWidget *video,
                       std::function<void(bool)> fillClient)
    : QObject(window), m_window(window), m_menuBar(menuBar), m_bar(bottomBar), m_video(video),
      m_fillClient(std::move(fillClient))
{
    setObjectName(QStringLiteral("fullScreen"));
    m_barHold = new QTimer(this);
    m_barHold->setSingleShot(true);
    m_barHold->setInterval(kBarMs);
    connect(m_barHold, &QTimer::timeout, this, [this] {
        if (!m_active)
            return;
        if (barInUse())
            m_barHold->start();
        else
            m_bar->hide();
    });
    m_cursorIdle = new QTimer(this);
    m_cursorIdle->setSingleShot(true);
    m_cursorIdle->setInterval(kCursorIdleMs);
    connect(m_cursorIdle, &QTimer::timeout, this, [this] {
        if (m_active)
            m_video->setCursor(Qt::BlankCursor);
    });
    window->installEventFilter(this);
    video->installEventFilter(this);
}

bool FullScreen::barInUse() const
{
    if (m_bar->underMouse())
        return true;
    for (const QAbstractSlider *slider : m_bar->findChildren<QAbstractSlider *>())
        if (slider->isSliderDown())
            return true;
    return false;
}

void FullScreen::toggle()
{
    if (m_active)
        leave();
    else
        enter();
}

void FullScreen::enter()
{
    if (m_active)
        return;
    QMainWindow *w = m_window;
    m_savedState = w->windowState();
    m_savedGeometry = (m_savedState & Qt::WindowMaximized) ? w->normalGeometry() : w->geometry();
    m_savedMinimum = w->minimumSize();
    m_savedMaximum = w->maximumSize();
    m_savedMenuVisible = m_menuBar->isVisibleTo(w);
    m_savedBarVisible = m_bar->isVisibleTo(w);
    m_savedBarFill = m_bar->autoFillBackground();

    m_active = true;
    m_reached = false;
    // The size limits are those of a framed window; the screen is larger.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_menuBar->hide();
    m_bar->hide();
    // Over the picture the bar needs its own background, or the video shows
    // through between its controls.
    m_bar->setAutoFillBackground(true);
    w->setWindowState((m_savedState & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
    m_cursorIdle->start();
    m_fillClient(true);
    emit changed(true);
}

void FullScreen::leave()
{
    if (!m_active)
        return;
    QMainWindow *w = m_window;
    m_active = false;
    m_cursorIdle->stop();
    m_video->unsetCursor();
    m_menuBar->setVisible(m_savedMenuVisible);
    m_bar->setVisible(m_savedBarVisible);
    m_bar->setAutoFillBackground(m_savedBarFill);
    // The limits go back first: a window manager asked to leave full screen
    // for maximized sizes the window by the limits it knows at that moment.
    // Lowering them shrinks a full-screen widget, which clears the widget's
    // own state but not its window's, so the state is set on both.
    w->setMinimumSize(m_savedMinimum);
    w->setMaximumSize(m_savedMaximum);
    const Qt::WindowStates target = m_savedState & ~Qt::WindowFullScreen;
    w->setWindowState(target);
    if (QWindow *handle = w->windowHandle())
        handle->setWindowStates(target);
    if (!(m_savedState & Qt::WindowMaximized))
        w->setGeometry(m_savedGeometry);
    m_fillClient(false);
    emit changed(false);
}

bool FullScreen::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_window && m_active) {
        // The desktop may end full screen by its own means (a window manager's
        // key); the bars and the limits come back all the same. On the way in,
        // a window manager may pass through other states (openbox drops
        // maximized first), so only a window that has covered its screen can
        // be leaving.
        if ((type == QEvent::Resize || type == QEvent::WindowStateChange) &&
            (m_window->windowState() & Qt::WindowFullScreen) && m_window->screen() &&
            m_window->size() == m_window->screen()->geometry().size())
            m_reached = true;
        if (type == QEvent::WindowStateChange && m_reached && !(m_window->windowState() & Qt::WindowFullScreen))
            leave();
        return false;
    }
    if (watched == m_video && type == QEvent::MouseMove && m_active) {
        m_bar->show();
        m_bar->raise();
        m_barHold->start();
        m_video->unsetCursor();
        m_cursorIdle->start();
    }
    return false;
}

} // namespace zd::ui
