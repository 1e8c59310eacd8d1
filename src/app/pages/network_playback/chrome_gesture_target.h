/*
 * Adapts the gesture interface to two receivers: the chrome controller for taps, drags and long
 * presses, and the desktop input for mouse buttons. It keeps no gesture state and passes arguments
 * on unchanged, so the rules on when a gesture counts live in the receivers. Drags and presses
 * must arrive as start, updates and end, since the chrome keeps the start point between those
 * calls.
 */
#pragma once

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/desktop_playback_input.h"
#include "app/pages/network_playback/playback_gesture_target.h"
#include "state/app_state.h"

namespace tavimo {

// The gestures of the playback page's layouts: its chrome, and its input for the mouse buttons.
class ChromeGestureTarget final : public PlaybackGestureTarget
{
public:
    // Holds references, so both receivers must outlive this target.
    ChromeGestureTarget(DesktopChromeController &chrome, DesktopPlaybackInput &input) : m_chrome(chrome), m_input(input) {}

    // The stricter of the chrome's two checks: it is also false during a route switch, while the
    // gesture handlers themselves test gesturesEnabled().
    bool chromeEnabled() const override { return m_chrome.chromeEnabled(); }
    const AppSettings &settings() const override { return m_chrome.appState().settings(); }
    void tap() override { m_chrome.toggleControls(); }
    QCoro::Task<> handleDoubleTap(std::optional<QPointF> position, double width) override
    {
        return m_chrome.handleDoubleTap(position, width);
    }
    void onSideDragStart(QPointF position, double width) override { m_chrome.onSideDragStart(position, width); }
    void onSideDragUpdate(QPointF position, double height) override { m_chrome.onSideDragUpdate(position, height); }
    void onSideDragEnd() override { m_chrome.onSideDragEnd(); }
    void onSeekDragStart(QPointF position) override { m_chrome.onSeekDragStart(position); }
    void onSeekDragUpdate(QPointF position, double width) override { m_chrome.onSeekDragUpdate(position, width); }
    // Hands back the chrome's own task, so awaiting it waits for the seek as well.
    QCoro::Task<> onSeekDragEnd() override { return m_chrome.onSeekDragEnd(); }
    void onLongPressStart(QPointF position) override { m_chrome.onLongPressStart(position); }
    void onLongPressMoveUpdate(QPointF position, double height) override
    {
        m_chrome.onLongPressMoveUpdate(position, height);
    }
    void onLongPressEnd() override { m_chrome.onLongPressEnd(); }
    void onSecondaryPointerDown(int pointerId, Qt::MouseButtons buttons, bool chromeEnabled) override
    {
        m_input.onSecondaryPointerDown(pointerId, buttons, chromeEnabled);
    }
    void onSecondaryPointerUp(int pointerId) override { m_input.onSecondaryPointerUp(pointerId); }
    void onSideButtonDown(Qt::MouseButtons buttons, bool chromeEnabled) override
    {
        m_input.onSideButtonDown(buttons, chromeEnabled);
    }

private:
    DesktopChromeController &m_chrome;
    DesktopPlaybackInput &m_input;
};

} // namespace tavimo
