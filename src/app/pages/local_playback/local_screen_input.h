#pragma once

#include "app/pages/local_playback/local_screen_chrome.h"
#include "app/pages/network_playback/playback_gesture_target.h"
#include "app/pages/playback_chrome/playback_input_map.h"

#include <QCoroTask>

#include <QObject>
#include <QPointF>

#include <chrono>
#include <optional>

class QKeyEvent;

namespace tavimo {

struct AppSettings;
class LocalPlayerState;
class LocalTransport;

// Pointer, mouse and key input of the local screen: double-tap zones, drags for levels and
// seeking, the long press for speed, the shared playback input map (desktop shortcuts, level
// keys, right-button hold, side buttons) and the remote-control keys. Settings are read again at
// every event; everything ends in the actions of the screen's chrome and transport. The pointer
// gestures come from the shared gesture tracker over the picture, always attached: this input
// looks at the settings and at whether playback is ready as each one starts.
class LocalScreenInput : public QObject, public PlaybackGestureTarget
{
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;
    enum class GestureMode { None, Brightness, Volume, Seek, Speed };
    enum class Zone { Left, Centre, Right };

    static constexpr std::chrono::milliseconds secondaryHoldDelay = PlaybackInputMap::secondaryHoldDelay;
    static constexpr std::chrono::milliseconds selectHoldDelay{420};
    static constexpr std::chrono::milliseconds levelKeyWindow = PlaybackInputMap::levelKeyWindow;
    static constexpr int seekWindowCapSeconds = 300;

    LocalScreenInput(LocalPlayerState &state, LocalScreenChrome &chrome, LocalTransport &transport,
                     QObject *parent = nullptr);
    ~LocalScreenInput() override;
    void dispose();

    // The settings the gestures and keys read.
    const AppSettings &settings() const override;

    static Zone zoneFor(double x, double width);
    // Whole seconds a horizontal drag moves: dx / width of min(duration, 300 s), halves away from zero.
    static qint64 seekDragDeltaSeconds(double dx, double width, Micros duration);

    // ---- pointer gestures (positions local to the video)
    bool chromeEnabled() const override { return true; }
    void tap() override;
    QCoro::Task<> handleDoubleTap(std::optional<QPointF> position, double width) override;
    void onSideDragStart(QPointF position, double width) override;
    void onSideDragUpdate(QPointF position, double height) override;
    void onSideDragEnd() override;
    void onSeekDragStart(QPointF position) override;
    void onSeekDragUpdate(QPointF position, double width) override;
    QCoro::Task<> onSeekDragEnd() override;
    void onLongPressStart(QPointF position) override;
    void onLongPressMoveUpdate(QPointF position, double height) override;
    void onLongPressEnd() override;

    // ---- mouse buttons
    void pointerDown(int pointerId, Qt::MouseButtons buttons);
    void pointerUp(int pointerId) { m_map.secondaryPointerUp(pointerId); }
    void onSecondaryPointerDown(int pointerId, Qt::MouseButtons buttons, bool) override { pointerDown(pointerId, buttons); }
    void onSecondaryPointerUp(int pointerId) override { pointerUp(pointerId); }
    // A side button starts no hold: its pointer is never looked at.
    void onSideButtonDown(Qt::MouseButtons buttons, bool) override { pointerDown(0, buttons); }
    void cancelSecondaryHold() { m_map.cancelSecondaryHold(); }

    // ---- keys; true when taken
    bool handleKeyEvent(const QKeyEvent &event, bool editableTextFocused, bool rootHasFocus);
    double levelKeyStep(int direction, LocalScreenChrome::LevelTarget target);

    GestureMode mode() const { return m_mode; }
    std::optional<Micros> seekDragTarget() const { return m_seekDragTarget; }
    bool secondaryHoldActive() const { return m_map.secondaryHoldActive(); }
    bool selectHoldActive() const { return m_selectSpeedActive; }
    bool playPauseKeyHeld() const { return m_map.playPauseKeyDown(); }
    // A file start clears the held play/pause key.
    void clearPlayPauseKeyHeld() { m_map.clearPlayPauseKeyDown(); }

private:
    PlaybackInputMap::Hooks mapHooks();
    bool handleRemoteKey(const QKeyEvent &event, bool rootHasFocus);

    LocalPlayerState &m_state;
    LocalScreenChrome &m_chrome;
    LocalTransport &m_transport;
    bool m_disposed = false;
    GestureMode m_mode = GestureMode::None;
    std::optional<QPointF> m_dragStart;
    Micros m_seekDragBase{0};
    std::optional<Micros> m_seekDragTarget;
    double m_sideStartBrightness = 1.0;
    double m_sideStartVolume = 1.0;
    std::optional<double> m_longPressBaseRate;
    std::optional<QPointF> m_longPressOrigin;
    quint64 m_timerSerial = 0;
    quint64 m_selectTimer = 0;
    bool m_selectSpeedActive = false;
    std::optional<double> m_selectBaseRate;
    PlaybackInputMap m_map;
};

} // namespace tavimo
