#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

class QKeyEvent;

namespace tavimo {

class DesktopChromeController;
class TvBarsController;

// The remote-control keys that reach the page's own focus: left and right seek with the toast,
// and the select key (also enter and space) plays or pauses, or, held for 420 ms, plays faster
// until it is let go. In the TV layout the bars have taken their panel keys first; in the touch
// layout (remote keys forced on) up shows the controls and focuses play/pause, and down hides them.
class TvRemoteKeys : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds selectHoldDelay{420};
    static constexpr double minHoldRate = 0.25;
    static constexpr double maxHoldRate = 5.0;

    // What the touch layout does for the up and down keys.
    struct TouchHooks
    {
        std::function<void()> focusPlayPause;
        std::function<void()> focusSurface;
    };

    TvRemoteKeys(DesktopChromeController &chrome, TvBarsController &bars, QObject *parent = nullptr);
    TvRemoteKeys(DesktopChromeController &chrome, TouchHooks touch, QObject *parent = nullptr);

    // A key press, repeat or release at the page; `surfaceFocused` when the page itself holds the
    // focus rather than one of its controls. True when the key was handled.
    bool handleKeyEvent(const QKeyEvent &event, bool surfaceFocused);

    bool selectHoldTimerRunning() const { return m_selectHoldTimer != 0; }
    bool selectHoldSpeedActive() const { return m_selectHoldSpeedActive; }

    void dispose();

private:
    bool handleTouchKey(const QKeyEvent &event, bool surfaceFocused);
    bool handleSelect(const QKeyEvent &event);
    std::chrono::microseconds seekStep(int key) const;

    DesktopChromeController &m_chrome;
    TvBarsController *m_bars = nullptr;
    TouchHooks m_touch;
    bool m_disposed = false;
    quint64 m_selectHoldTimer = 0;
    quint64 m_timerSerial = 0;
    bool m_selectHoldSpeedActive = false;
    std::optional<double> m_selectHoldBaseRate;
};

} // namespace tavimo
