#pragma once

#include <QCoreApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

namespace tavimo::test {

// One wheel notch (or any angle) at a point of a shown widget, delivered the way the window
// system delivers it: to the window, which hands it to the widget under the pointer and on up
// its parents until one takes it. A wheel event sent straight to a widget never travels up.
inline bool turnWheel(QWidget *widget, QPoint at, QPoint angleDelta = {0, -120}, QPoint pixelDelta = {},
                      Qt::ScrollPhase phase = Qt::NoScrollPhase)
{
    QWidget *top = widget->window();
    QWindow *window = top->windowHandle();
    if (!window)
        return false;
    const QPointF inWindow = widget->mapTo(top, QPointF(at));
    QWheelEvent event(inWindow, widget->mapToGlobal(QPointF(at)), pixelDelta, angleDelta, Qt::NoButton,
                      Qt::NoModifier, phase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    return QCoreApplication::instance()->notify(window, &event);
}

} // namespace tavimo::test
