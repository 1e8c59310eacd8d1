#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace tavimo {

// Makes the widget's window the active one, so that keys sent at the window reach its focus.
// Without a window manager the display may keep its input focus where a window of an earlier case
// left it; the application is then told which window is active.
inline bool activateForKeys(QWidget *widget)
{
    QWidget *window = widget->window();
    // A short wait: the playback chromes hide their bars a second after they show, and a test
    // looks at them once the window is active.
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window, 500))
        QApplication::setActiveWindow(window);
    return window->isActiveWindow();
}

} // namespace tavimo
