#pragma once

#include "prefs/desktop_shortcuts.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QKeyEvent;

namespace tavimo {

class AppState;
class Clock;

// The desktop keys and mouse buttons of both playback screens: the user's shortcut bindings with
// the play/pause latch, the accelerated level keys, the secondary-button hold for double speed and
// the mouse side buttons. Bindings are read again at every event. The screen lends its actions
// through hooks and names its own panels; every hook must be set.
class PlaybackInputMap : public QObject
{
    Q_OBJECT
public:
    enum class Level { Volume, Brightness };

    static constexpr std::chrono::milliseconds levelKeyWindow{650};
    static constexpr std::chrono::milliseconds secondaryHoldDelay{220};
    static constexpr double levelKeyBaseStep = 0.02;
    static constexpr double levelKeyMaxStep = 0.12;
    static constexpr double secondaryHoldRate = 2.0;

    struct Hooks
    {
        // Keys past the play/pause release act only while this holds.
        std::function<bool()> keysReady;
        // Side buttons and the secondary hold act only while this holds, at the press and when the hold fires.
        std::function<bool()> pointerReady;
        // The rate from before the hold may be put back.
        std::function<bool()> rateRestorable;
        std::function<void()> showControls;
        // Start the action; the map does not wait for it.
        std::function<void()> togglePlayPause;
        std::function<void(bool forward)> seekStep;
        std::function<void()> toggleFullscreen;
        // Toggles the screen's panel for a panel key; false when the screen has none for it.
        std::function<bool(DesktopShortcutAction action)> togglePanel;
        // The level bars' target, for the keys that follow it.
        std::function<Level()> levelTarget;
        std::function<void(Level level, double delta)> nudgeLevel;
        std::function<double()> rate;
        std::function<void(double rate)> setRate;
        std::function<void(const QString &text)> showSpeedOverlay;
        std::function<void()> hideOverlay;
    };

    PlaybackInputMap(AppState &appState, Clock &clock, Hooks hooks, QObject *parent = nullptr);
    ~PlaybackInputMap() override;
    void dispose();

    // A key press, repeat or release; true when a shortcut took it. Nothing is taken while a text
    // field has the focus, except that releasing the play/pause key clears its latch.
    bool handleKeyEvent(const QKeyEvent &event, bool editableTextFocused);
    bool playPauseKeyDown() const { return m_playPauseKeyDown; }
    void clearPlayPauseKeyDown() { m_playPauseKeyDown = false; }

    // One level step of a run of presses: 0.02 x n (n presses within 650 ms), at most 0.12.
    double levelKeyStep(int direction, Level level);

    // Mouse buttons over the picture.
    void sideButtonsDown(Qt::MouseButtons buttons);
    void secondaryPointerDown(int pointerId, Qt::MouseButtons buttons);
    void secondaryPointerUp(int pointerId);
    void cancelSecondaryHold();
    bool secondaryHoldActive() const { return m_secondaryActive; }
    bool secondaryHoldTracked() const { return m_secondaryPointer.has_value(); }

private:
    bool canAct() const;
    void runSideAction(DesktopMouseSideButtonAction action);
    void seekStep(bool forward);

    AppState &m_appState;
    Clock &m_clock;
    Hooks m_hooks;
    bool m_disposed = false;
    bool m_playPauseKeyDown = false;
    std::optional<Level> m_levelKeyTarget;
    int m_levelKeyDirection = 0;
    QList<qint64> m_levelKeyPressTimesMs;
    quint64 m_timerIds = 0;
    quint64 m_secondaryTimer = 0;
    std::optional<int> m_secondaryPointer;
    std::optional<double> m_secondaryBaseRate;
    bool m_secondaryActive = false;
};

} // namespace tavimo
