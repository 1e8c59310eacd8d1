#pragma once

#include "app/pages/local_playback/player_screen_controller.h"

#include <QList>
#include <QObject>
#include <QPointF>

#include <chrono>
#include <optional>

class QKeyEvent;

namespace tavimo {

// Pointer, mouse and key input of the local screen: double-tap zones, drags for levels and
// seeking, the long press and the right-button hold for speed, the mouse side buttons, the
// desktop shortcut table with its accelerated level keys, and the remote-control keys. Settings
// are read again at every event; everything ends in the screen controller's actions.
class LocalScreenInput : public QObject
{
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;
    enum class GestureMode { None, Brightness, Volume, Seek, Speed };
    enum class Zone { Left, Centre, Right };

    static constexpr std::chrono::milliseconds secondaryHoldDelay{220};
    static constexpr std::chrono::milliseconds selectHoldDelay{420};
    static constexpr std::chrono::milliseconds levelKeyWindow{650};
    static constexpr int seekWindowCapSeconds = 300;

    explicit LocalScreenInput(PlayerScreenController &screen, QObject *parent = nullptr);
    ~LocalScreenInput() override;
    void dispose();

    static Zone zoneFor(double x, double width);
    // Whole seconds a horizontal drag moves: dx / width of min(duration, 300 s), halves away from zero.
    static qint64 seekDragDeltaSeconds(double dx, double width, Micros duration);

    // ---- pointer gestures (positions local to the video)
    void tap();
    QCoro::Task<> doubleTap(std::optional<QPointF> position, double width);
    void sideDragStart(QPointF position, double width);
    void sideDragUpdate(QPointF position, double height);
    void sideDragEnd();
    void seekDragStart(QPointF position);
    void seekDragUpdate(QPointF position, double width);
    QCoro::Task<> seekDragEnd();
    void longPressStart(QPointF position);
    void longPressMove(QPointF position, double height);
    void longPressEnd();

    // ---- mouse buttons
    void pointerDown(int pointerId, Qt::MouseButtons buttons);
    void pointerUp(int pointerId);
    void cancelSecondaryHold();

    // ---- keys; true when taken
    bool handleKeyEvent(const QKeyEvent &event, bool editableTextFocused, bool rootHasFocus);
    double levelKeyStep(int direction, PlayerScreenController::LevelTarget target);

    GestureMode mode() const { return m_mode; }
    std::optional<Micros> seekDragTarget() const { return m_seekDragTarget; }
    bool secondaryHoldActive() const { return m_secondaryActive; }
    bool selectHoldActive() const { return m_selectSpeedActive; }
    bool playPauseKeyHeld() const { return m_playPauseKeyHeld; }
    // A file start clears the held play/pause key.
    void clearPlayPauseKeyHeld() { m_playPauseKeyHeld = false; }

private:
    bool handleShortcutKey(const QKeyEvent &event, bool editableTextFocused);
    bool handleRemoteKey(const QKeyEvent &event, bool rootHasFocus);
    void adjustLevelByKey(int direction, PlayerScreenController::LevelTarget target);
    void runSideAction(int action);
    bool externalPlayback() const;

    PlayerScreenController &m_screen;
    bool m_disposed = false;
    GestureMode m_mode = GestureMode::None;
    std::optional<QPointF> m_dragStart;
    Micros m_seekDragBase{0};
    std::optional<Micros> m_seekDragTarget;
    double m_sideStartBrightness = 1.0;
    double m_sideStartVolume = 1.0;
    std::optional<double> m_longPressBaseRate;
    std::optional<QPointF> m_longPressOrigin;
    bool m_playPauseKeyHeld = false;
    std::optional<PlayerScreenController::LevelTarget> m_levelKeyTarget;
    int m_levelKeyDirection = 0;
    QList<qint64> m_levelKeyPressTimes;
    quint64 m_timerSerial = 0;
    quint64 m_selectTimer = 0;
    bool m_selectSpeedActive = false;
    std::optional<double> m_selectBaseRate;
    quint64 m_secondaryTimer = 0;
    std::optional<int> m_secondaryPointer;
    std::optional<double> m_secondaryBaseRate;
    bool m_secondaryActive = false;
};

} // namespace tavimo
