/*
 * Turns keys and mouse buttons into actions on the desktop chrome controller. Events are forwarded
 * to the shared input map, which decides what they mean and answers through the callbacks built
 * here; those read or change the controller. The callbacks keep a reference to the controller, so
 * it must outlive this object.
 */
#include "app/pages/network_playback/desktop_playback_input.h"

#include "app/pages/network_playback/play_network_controller.h"
#include "core/guarded_task.h"
#include "state/app_state.h"

namespace tavimo {

namespace {

using Level = PlaybackInputMap::Level;

// The casts between the two enums keep the number as it is, so reordering one of them would swap
// volume and brightness. This stops the build instead.
static_assert(int(DesktopLevelTarget::Volume) == int(Level::Volume)
              && int(DesktopLevelTarget::Brightness) == int(Level::Brightness));

QCoro::Task<> seekBy(DesktopChromeController &chrome, bool forward)
{
    // The step is read again on each call, and the direction lies in the sign: a backward setting
    // of 10 gives -10 s.
    const AppSettings &s = chrome.appState().settings();
    const auto delta = forward ? std::chrono::seconds(s.seekForwardSeconds) : -std::chrono::seconds(s.seekBackwardSeconds);
    QCoro::Task<> seeking = chrome.seekRelative(delta, false);
    co_await std::move(seeking);
}

// An action without a panel gives nullopt, which the togglePanel hook reports to the map as false.
std::optional<DesktopSidePanel> panelFor(DesktopShortcutAction action)
{
    switch (action) {
    case DesktopShortcutAction::TogglePanelRoute: return DesktopSidePanel::Route;
    case DesktopShortcutAction::TogglePanelVersion: return DesktopSidePanel::Version;
    case DesktopShortcutAction::TogglePanelAudio: return DesktopSidePanel::Audio;
    case DesktopShortcutAction::TogglePanelSubtitle: return DesktopSidePanel::Subtitle;
    case DesktopShortcutAction::TogglePanelDanmaku: return DesktopSidePanel::Danmaku;
    case DesktopShortcutAction::TogglePanelEpisode: return DesktopSidePanel::Episode;
    case DesktopShortcutAction::TogglePanelAnime4k: return DesktopSidePanel::Anime4k;
    default: return std::nullopt;
    }
}

} // namespace

// hooks() reads m_chrome while m_map is being initialised, so m_chrome must stay declared before
// m_map.
DesktopPlaybackInput::DesktopPlaybackInput(DesktopChromeController &chrome, QObject *parent)
    : QObject(parent), m_chrome(chrome), m_map(chrome.appState(), chrome.clock(), hooks())
{
}

DesktopPlaybackInput::~DesktopPlaybackInput()
{
    dispose();
}

PlaybackInputMap::Hooks DesktopPlaybackInput::hooks()
{
    DesktopChromeController &c = m_chrome;
    PlaybackInputMap::Hooks h;
    // Keys need only the enabled chrome, while pointer input and restoring the rate are also
    // refused during external playback.
    h.keysReady = [&c] { return c.chromeEnabled(); };
    h.pointerReady = [&c] { return c.gesturesEnabled() && !c.playback().playerService().isExternalPlayback(); };
    h.rateRestorable = [&c] { return c.playback().playerReady() && !c.playback().playerService().isExternalPlayback(); };
    h.showControls = [&c] { c.showControls(); };
    // The hook returns nothing to wait on, so the task is started here and runs on by itself.
    h.togglePlayPause = [&c] { startGuarded(c.togglePlayPause(false)); };
    h.seekStep = [&c](bool forward) { startGuarded(seekBy(c, forward)); };
    h.toggleFullscreen = [&c] { c.toggleFullscreen(); };
    h.togglePanel = [&c](DesktopShortcutAction action) {
        const std::optional<DesktopSidePanel> panel = panelFor(action);
        if (panel)
            c.toggleDesktopPanel(*panel);
        return panel.has_value();
    };
    h.levelTarget = [&c] { return Level(c.levelTarget()); };
    // The delta is added to the level as it stands now, so repeated steps add up.
    h.nudgeLevel = [&c](Level level, double delta) {
        if (level == Level::Brightness)
            c.setBrightness(c.brightness() + delta);
        else
            c.setVolume(c.currentVolume() + delta);
    };
    h.rate = [&c] { return c.rate(); };
    h.setRate = [&c](double rate) { c.setRate(rate); };
    h.showSpeedOverlay = [&c](const QString &text) { c.setGestureOverlay(GestureIcon::Speed, text); };
    h.hideOverlay = [&c] { c.hideGestureOverlay(); };
    return h;
}

bool DesktopPlaybackInput::handleKeyEvent(const QKeyEvent &event, bool editableTextFocused)
{
    return m_map.handleKeyEvent(event, editableTextFocused);
}

double DesktopPlaybackInput::levelKeyStep(int direction, DesktopLevelTarget level)
{
    return m_map.levelKeyStep(direction, Level(level));
}

void DesktopPlaybackInput::onSecondaryPointerDown(int pointerId, Qt::MouseButtons buttons, bool chromeEnabled)
{
    // Only presses are gated. Releases and cancels reach the map regardless, so a hold that began
    // while the chrome was enabled can still end.
    if (chromeEnabled)
        m_map.secondaryPointerDown(pointerId, buttons);
}

void DesktopPlaybackInput::onSideButtonDown(Qt::MouseButtons buttons, bool chromeEnabled)
{
    if (chromeEnabled)
        m_map.sideButtonsDown(buttons);
}

} // namespace tavimo
