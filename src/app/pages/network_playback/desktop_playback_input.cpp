#include "app/pages/network_playback/desktop_playback_input.h"

#include "app/pages/network_playback/play_network_controller.h"
#include "core/guarded_task.h"
#include "prefs/desktop_shortcuts.h"
#include "state/app_state.h"

#include <QKeyEvent>
#include <QPointer>

#include <algorithm>

namespace tavimo {

namespace {

QCoro::Task<> seekBy(DesktopChromeController &chrome, bool forward)
{
    const AppSettings &s = chrome.appState().settings();
    const auto delta = forward ? std::chrono::seconds(s.seekForwardSeconds) : -std::chrono::seconds(s.seekBackwardSeconds);
    chrome.showControls();
    QCoro::Task<> seeking = chrome.seekRelative(delta, false);
    co_await std::move(seeking);
}

} // namespace

DesktopPlaybackInput::DesktopPlaybackInput(DesktopChromeController &chrome, QObject *parent)
    : QObject(parent), m_chrome(chrome)
{
}

DesktopPlaybackInput::~DesktopPlaybackInput()
{
    dispose();
}

bool DesktopPlaybackInput::canAct() const
{
    return !m_disposed && m_chrome.gesturesEnabled() && !m_chrome.playback().playerService().isExternalPlayback();
}

bool DesktopPlaybackInput::handleKeyEvent(const QKeyEvent &event, bool editableTextFocused)
{
    if (m_disposed)
        return false;
    const DesktopShortcutBindings &bindings = m_chrome.appState().settings().desktopShortcutBindings;
    const std::optional<qint64> key = desktopLogicalKeyId(event);
    const std::optional<DesktopKeyBinding> playPause = bindings.bindingOf(DesktopShortcutAction::PlayPause);
    const bool release = event.type() == QEvent::KeyRelease;
    // Qt reports the releases of a held key between its repeats; only the real release counts.
    if (release && !event.isAutoRepeat() && key && playPause && playPause->keyId() == *key) {
        m_playPauseKeyDown = false;
        return true;
    }
    if (editableTextFocused)
        return false;
    if (!m_chrome.chromeEnabled())
        return false;
    if (!key)
        return false;

    // Left and right modifier keys count alike; Qt reports them as one flag.
    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool meta = mods & Qt::MetaModifier;
    auto matches = [&](DesktopShortcutAction action) {
        const std::optional<DesktopKeyBinding> b = bindings.bindingOf(action);
        return b && b->matchesKey(*key, ctrl, alt, shift, meta);
    };

    const bool press = event.type() == QEvent::KeyPress;
    const bool repeat = press && event.isAutoRepeat();
    if (matches(DesktopShortcutAction::PlayPause)) {
        if (press && !repeat && !m_playPauseKeyDown) {
            m_playPauseKeyDown = true;
            m_chrome.showControls();
            startGuarded(m_chrome.togglePlayPause(false));
        }
        return true;
    }
    if (release)
        return false;

    struct LevelKey
    {
        DesktopShortcutAction action;
        int direction;
        std::optional<DesktopLevelTarget> level; // none: the level bars' target
    };
    static constexpr LevelKey levelKeys[] = {
        {DesktopShortcutAction::VolumeUp, +1, DesktopLevelTarget::Volume},
        {DesktopShortcutAction::VolumeDown, -1, DesktopLevelTarget::Volume},
        {DesktopShortcutAction::BrightnessUp, +1, DesktopLevelTarget::Brightness},
        {DesktopShortcutAction::BrightnessDown, -1, DesktopLevelTarget::Brightness},
        {DesktopShortcutAction::LevelUp, +1, std::nullopt},
        {DesktopShortcutAction::LevelDown, -1, std::nullopt},
    };
    for (const LevelKey &entry : levelKeys) {
        if (matches(entry.action)) {
            m_chrome.showControls();
            adjustLevelByKey(entry.direction, entry.level.value_or(m_chrome.levelTarget()));
            return true;
        }
    }
    if (repeat || !press)
        return false;

    if (matches(DesktopShortcutAction::SeekBackward) || matches(DesktopShortcutAction::SeekForward)) {
        startGuarded(seekBy(m_chrome, !matches(DesktopShortcutAction::SeekBackward)));
        return true;
    }
    if (matches(DesktopShortcutAction::ToggleFullscreen)) {
        m_chrome.toggleFullscreen();
        return true;
    }
    static constexpr std::pair<DesktopShortcutAction, DesktopSidePanel> panelKeys[] = {
        {DesktopShortcutAction::TogglePanelRoute, DesktopSidePanel::Route},
        {DesktopShortcutAction::TogglePanelVersion, DesktopSidePanel::Version},
        {DesktopShortcutAction::TogglePanelAudio, DesktopSidePanel::Audio},
        {DesktopShortcutAction::TogglePanelSubtitle, DesktopSidePanel::Subtitle},
        {DesktopShortcutAction::TogglePanelDanmaku, DesktopSidePanel::Danmaku},
        {DesktopShortcutAction::TogglePanelEpisode, DesktopSidePanel::Episode},
        {DesktopShortcutAction::TogglePanelAnime4k, DesktopSidePanel::Anime4k},
    };
    for (const auto &[action, panel] : panelKeys) {
        if (matches(action)) {
            m_chrome.toggleDesktopPanel(panel);
            return true;
        }
    }
    return false;
}

double DesktopPlaybackInput::levelKeyStep(int direction, DesktopLevelTarget level)
{
    const qint64 now = m_chrome.clock().now().toMSecsSinceEpoch();
    if (m_levelKeyTarget != level || m_levelKeyDirection != direction) {
        m_levelKeyPressTimesMs.clear();
        m_levelKeyTarget = level;
        m_levelKeyDirection = direction;
    }
    m_levelKeyPressTimesMs.removeIf([now](qint64 t) { return now - t > levelKeyWindow.count(); });
    const int n = int(m_levelKeyPressTimesMs.size()) + 1;
    m_levelKeyPressTimesMs.append(now);
    return std::min(levelKeyBaseStep * n, levelKeyMaxStep);
}

void DesktopPlaybackInput::adjustLevelByKey(int direction, DesktopLevelTarget level)
{
    const double step = levelKeyStep(direction, level);
    if (level == DesktopLevelTarget::Brightness)
        m_chrome.setBrightness(m_chrome.brightness() + direction * step);
    else
        m_chrome.setVolume(m_chrome.currentVolume() + direction * step);
}

void DesktopPlaybackInput::onSecondaryPointerDown(int pointerId, Qt::MouseButtons buttons, bool chromeEnabled)
{
    if (!chromeEnabled || !canAct() || !(buttons & Qt::RightButton) || m_secondaryPointer)
        return;
    m_secondaryPointer = pointerId;
    const quint64 id = ++m_timerIds;
    m_secondaryTimer = id;
    auto fire = [](QPointer<DesktopPlaybackInput> self, Clock *clock, quint64 id, int pointer) -> QCoro::Task<> {
        co_await clock->sleep(secondaryHoldDelay);
        if (!self || self->m_secondaryTimer != id || self->m_secondaryPointer != pointer || !self->canAct())
            co_return;
        self->m_secondaryTimer = 0;
        self->m_secondaryBaseRate = self->m_chrome.rate();
        self->m_secondaryActive = true;
        self->m_chrome.setRate(secondaryHoldRate);
        self->m_chrome.setGestureOverlay(GestureIcon::Speed, u"倍速 2x"_qs);
    };
    startGuarded(fire(this, &m_chrome.clock(), id, pointerId));
}

void DesktopPlaybackInput::onSecondaryPointerUp(int pointerId)
{
    if (m_secondaryPointer == pointerId)
        cancelSecondaryHold();
}

void DesktopPlaybackInput::cancelSecondaryHold()
{
    m_secondaryTimer = 0;
    m_secondaryPointer.reset();
    const std::optional<double> base = m_secondaryBaseRate;
    m_secondaryBaseRate.reset();
    const bool wasActive = m_secondaryActive;
    m_secondaryActive = false;
    if (wasActive && base && m_chrome.playback().playerReady()
        && !m_chrome.playback().playerService().isExternalPlayback()) {
        m_chrome.setRate(*base);
        m_chrome.hideGestureOverlay();
    }
}

void DesktopPlaybackInput::onSideButtonDown(Qt::MouseButtons buttons, bool chromeEnabled)
{
    if (!chromeEnabled || !canAct())
        return;
    const DesktopShortcutBindings &bindings = m_chrome.appState().settings().desktopShortcutBindings;
    if (buttons & Qt::BackButton)
        runSideAction(bindings.mouseBackButtonAction());
    if (buttons & Qt::ForwardButton)
        runSideAction(bindings.mouseForwardButtonAction());
}

void DesktopPlaybackInput::runSideAction(DesktopMouseSideButtonAction action)
{
    switch (action) {
    case DesktopMouseSideButtonAction::SeekBackward:
        startGuarded(seekBy(m_chrome, false));
        break;
    case DesktopMouseSideButtonAction::SeekForward:
        startGuarded(seekBy(m_chrome, true));
        break;
    case DesktopMouseSideButtonAction::PlayPause:
        m_chrome.showControls();
        startGuarded(m_chrome.togglePlayPause(false));
        break;
    case DesktopMouseSideButtonAction::None:
    case DesktopMouseSideButtonAction::AppBack:
        // The application root turns a back binding into its back intent.
        break;
    }
}

void DesktopPlaybackInput::dispose()
{
    m_disposed = true;
    m_secondaryTimer = 0;
}

} // namespace tavimo
