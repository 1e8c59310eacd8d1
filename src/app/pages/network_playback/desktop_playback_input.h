#pragma once

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "prefs/desktop_shortcuts.h"

#include <QList>
#include <QObject>

#include <chrono>
#include <optional>

class QKeyEvent;

namespace tavimo {

// Keys and mouse buttons of the playback page's desktop layout: the user's shortcut bindings,
// the accelerated level keys, the secondary-button hold for double speed and the side buttons.
// Everything ends in the actions of DesktopChromeController.
class DesktopPlaybackInput : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds levelKeyWindow{650};
    static constexpr std::chrono::milliseconds secondaryHoldDelay{220};
    static constexpr double levelKeyBaseStep = 0.02;
    static constexpr double levelKeyMaxStep = 0.12;
    static constexpr double secondaryHoldRate = 2.0;

    explicit DesktopPlaybackInput(DesktopChromeController &chrome, QObject *parent = nullptr);
    ~DesktopPlaybackInput() override;

    // A key press, repeat or release of the page; true when a shortcut took it. Nothing is taken
    // while a text field has the focus, except that releasing the play/pause key clears its latch.
    bool handleKeyEvent(const QKeyEvent &event, bool editableTextFocused);
    bool playPauseKeyDown() const { return m_playPauseKeyDown; }

    // One level step of a run of presses: 0.02 x n (n presses within 650 ms), at most 0.12.
    double levelKeyStep(int direction, DesktopLevelTarget level);
    void adjustLevelByKey(int direction, DesktopLevelTarget level);

    // Mouse presses and releases over the picture.
    void onSecondaryPointerDown(int pointerId, Qt::MouseButtons buttons, bool chromeEnabled);
    void onSecondaryPointerUp(int pointerId);
    void cancelSecondaryHold();
    bool secondaryHoldActive() const { return m_secondaryActive; }
    bool secondaryHoldTracked() const { return m_secondaryPointer.has_value(); }
    void onSideButtonDown(Qt::MouseButtons buttons, bool chromeEnabled);

    void dispose();

private:
    void runSideAction(DesktopMouseSideButtonAction action);
    bool canAct() const;

    DesktopChromeController &m_chrome;
    bool m_disposed = false;
    bool m_playPauseKeyDown = false;
    std::optional<DesktopLevelTarget> m_levelKeyTarget;
    int m_levelKeyDirection = 0;
    QList<qint64> m_levelKeyPressTimesMs;
    quint64 m_secondaryTimer = 0;
    quint64 m_timerIds = 0;
    std::optional<int> m_secondaryPointer;
    std::optional<double> m_secondaryBaseRate;
    bool m_secondaryActive = false;
};

} // namespace tavimo
