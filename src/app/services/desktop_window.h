#pragma once

#include <QCoroTask>

class QWidget;

namespace tavimo {

// The borderless full-screen switch of the main window, the native window host of this build.
class DesktopWindow
{
public:
    // The window the switch acts on; the root view registers itself.
    static void setMainWindow(QWidget *window);
    static QWidget *mainWindow();

    // True enters borderless full screen, false returns to the state the window had before.
    // Never fails: without a main window it does nothing.
    static QCoro::Task<> setBorderlessFullscreen(bool enabled);
};

} // namespace tavimo
