#include "app/services/desktop_window.h"

#include <QPointer>
#include <QWidget>

namespace tavimo {

namespace {
QPointer<QWidget> &mainWindowRef()
{
    static QPointer<QWidget> window;
    return window;
}
} // namespace

void DesktopWindow::setMainWindow(QWidget *window) { mainWindowRef() = window; }

QWidget *DesktopWindow::mainWindow() { return mainWindowRef(); }

QCoro::Task<> DesktopWindow::setBorderlessFullscreen(bool enabled)
{
    QWidget *window = mainWindowRef();
    if (!window)
        co_return;
    // Full screen carries no frame; leaving it keeps the maximized or normal state from before.
    const Qt::WindowStates state = window->windowState();
    window->setWindowState(enabled ? state | Qt::WindowFullScreen : state & ~Qt::WindowFullScreen);
    co_return;
}

} // namespace tavimo
