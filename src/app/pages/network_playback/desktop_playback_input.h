#pragma once

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/playback_chrome/playback_input_map.h"

#include <QObject>

#include <chrono>

class QKeyEvent;

namespace tavimo {

// Keys and mouse buttons of the playback page's desktop layout: the shared playback input map,
// bound to the actions of DesktopChromeController and the page's seven panels.
class DesktopPlaybackInput : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds levelKeyWindow = PlaybackInputMap::levelKeyWindow;
    static constexpr std::chrono::milliseconds secondaryHoldDelay = PlaybackInputMap::secondaryHoldDelay;
    static constexpr double levelKeyBaseStep = PlaybackInputMap::levelKeyBaseStep;
    static constexpr double levelKeyMaxStep = PlaybackInputMap::levelKeyMaxStep;
    static constexpr double secondaryHoldRate = PlaybackInputMap::secondaryHoldRate;

    explicit DesktopPlaybackInput(DesktopChromeController &chrome, QObject *parent = nullptr);
    ~DesktopPlaybackInput() override;

    // A key press, repeat or release of the page; true when a shortcut took it. Nothing is taken
    // while a text field has the focus, except that releasing the play/pause key clears its latch.
    bool handleKeyEvent(const QKeyEvent &event, bool editableTextFocused);
    bool playPauseKeyDown() const { return m_map.playPauseKeyDown(); }

    // One level step of a run of presses: 0.02 x n (n presses within 650 ms), at most 0.12.
    double levelKeyStep(int direction, DesktopLevelTarget level);

    // Mouse presses and releases over the picture.
    void onSecondaryPointerDown(int pointerId, Qt::MouseButtons buttons, bool chromeEnabled);
    void onSecondaryPointerUp(int pointerId) { m_map.secondaryPointerUp(pointerId); }
    void cancelSecondaryHold() { m_map.cancelSecondaryHold(); }
    bool secondaryHoldActive() const { return m_map.secondaryHoldActive(); }
    bool secondaryHoldTracked() const { return m_map.secondaryHoldTracked(); }
    void onSideButtonDown(Qt::MouseButtons buttons, bool chromeEnabled);

    void dispose() { m_map.dispose(); }

private:
    PlaybackInputMap::Hooks hooks();

    DesktopChromeController &m_chrome;
    PlaybackInputMap m_map;
};

} // namespace tavimo
