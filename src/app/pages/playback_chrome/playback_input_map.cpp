/*
 * Turns keys, mouse side buttons and a held right button into playback actions, carried out
 * through the hooks passed to the constructor. handleKeyEvent() reads the bindings anew for each
 * event and returns true when it has dealt with the key. A right press starts a timed hold that
 * changes the playback rate, and secondaryPointerUp() or cancelSecondaryHold() ends it. After
 * dispose(), keys and button presses are refused.
 */
#include "app/pages/playback_chrome/playback_input_map.h"

#include "core/clock.h"
#include "core/guarded_task.h"
#include "state/app_state.h"

#include <QKeyEvent>
#include <QPointer>

#include <algorithm>

namespace tavimo {

PlaybackInputMap::PlaybackInputMap(AppState &appState, Clock &clock, Hooks hooks, QObject *parent)
    : QObject(parent), m_appState(appState), m_clock(clock), m_hooks(std::move(hooks))
{
}

PlaybackInputMap::~PlaybackInputMap()
{
    dispose();
}

void PlaybackInputMap::dispose()
{
    m_disposed = true;
    // Makes a hold that is still waiting give up when it wakes. A hold already active keeps its
    // rate until cancelSecondaryHold(), which works after disposal too.
    m_secondaryTimer = 0;
}

bool PlaybackInputMap::canAct() const
{
    return !m_disposed && m_hooks.pointerReady();
}

void PlaybackInputMap::seekStep(bool forward)
{
    m_hooks.showControls();
    m_hooks.seekStep(forward);
}

bool PlaybackInputMap::handleKeyEvent(const QKeyEvent &event, bool editableTextFocused)
{
    if (m_disposed)
        return false;
    const DesktopShortcutBindings &bindings = m_appState.settings().desktopShortcutBindings;
    const std::optional<qint64> key = desktopLogicalKeyId(event);
    const std::optional<DesktopKeyBinding> playPause = bindings.bindingOf(DesktopShortcutAction::PlayPause);
    const bool release = event.type() == QEvent::KeyRelease;
    // Qt reports the releases of a held key between its repeats; only the real release counts.
    if (release && !event.isAutoRepeat() && key && playPause && playPause->keyId() == *key) {
        // Done ahead of the focus and readiness checks, so the flag clears even if a text field
        // took the focus while the key was down; a flag left set would swallow the next press.
        // Modifiers are not compared, as they may have been let go first.
        m_playPauseKeyDown = false;
        return true;
    }
    if (editableTextFocused || !m_hooks.keysReady() || !key)
        return false;

    // Left and right modifier keys count alike; Qt reports them as one flag.
    const Qt::KeyboardModifiers mods = event.modifiers();
    // An action without a binding matches no key.
    auto matches = [&](DesktopShortcutAction action) {
        const std::optional<DesktopKeyBinding> b = bindings.bindingOf(action);
        return b
            && b->matchesKey(*key, mods & Qt::ControlModifier, mods & Qt::AltModifier, mods & Qt::ShiftModifier,
                             mods & Qt::MetaModifier);
    };

    const bool press = event.type() == QEvent::KeyPress;
    const bool repeat = press && event.isAutoRepeat();
    if (matches(DesktopShortcutAction::PlayPause)) {
        // Toggles once per physical press. Repeats, and presses while the flag is still set, do
        // nothing but are still reported as handled.
        if (press && !repeat && !m_playPauseKeyDown) {
            m_playPauseKeyDown = true;
            m_hooks.showControls();
            m_hooks.togglePlayPause();
        }
        return true;
    }
    // Releases matter to play/pause alone; for the other shortcuts they go back as unhandled.
    if (!press)
        return false;

    struct LevelKey
    {
        DesktopShortcutAction action;
        int direction;
        std::optional<Level> level; // none: the level bars' target
    };
    static constexpr LevelKey levelKeys[] = {
        {DesktopShortcutAction::VolumeUp, +1, Level::Volume},
        {DesktopShortcutAction::VolumeDown, -1, Level::Volume},
        {DesktopShortcutAction::BrightnessUp, +1, Level::Brightness},
        {DesktopShortcutAction::BrightnessDown, -1, Level::Brightness},
        {DesktopShortcutAction::LevelUp, +1, std::nullopt},
        {DesktopShortcutAction::LevelDown, -1, std::nullopt},
    };
    for (const LevelKey &entry : levelKeys) {
        if (matches(entry.action)) {
            m_hooks.showControls();
            // value_or() evaluates its argument first, so the levelTarget() hook is called for the
            // volume and brightness keys as well.
            const Level level = entry.level.value_or(m_hooks.levelTarget());
            // The table's direction gives the sign, levelKeyStep() the size.
            m_hooks.nudgeLevel(level, entry.direction * levelKeyStep(entry.direction, level));
            return true;
        }
    }
    // The level keys were dealt with above, so holding one keeps nudging. Seeking, full screen and
    // the panels act once per press.
    if (repeat)
        return false;

    if (matches(DesktopShortcutAction::SeekBackward) || matches(DesktopShortcutAction::SeekForward)) {
        // If one key is bound to both directions, backward wins.
        seekStep(!matches(DesktopShortcutAction::SeekBackward));
        return true;
    }
    if (matches(DesktopShortcutAction::ToggleFullscreen)) {
        m_hooks.toggleFullscreen();
        return true;
    }
    static constexpr DesktopShortcutAction panelKeys[] = {
        DesktopShortcutAction::TogglePanelRoute,    DesktopShortcutAction::TogglePanelVersion,
        DesktopShortcutAction::TogglePanelAudio,    DesktopShortcutAction::TogglePanelSubtitle,
        DesktopShortcutAction::TogglePanelDanmaku,  DesktopShortcutAction::TogglePanelEpisode,
        DesktopShortcutAction::TogglePanelAnime4k,
    };
    for (const DesktopShortcutAction action : panelKeys) {
        // When the hook declines, the loop goes on, so a later panel action on the same key still
        // gets its turn and the key may end up unhandled.
        if (matches(action) && m_hooks.togglePanel(action))
            return true;
    }
    return false;
}

// Lets the step grow with quick presses: the nth press within the window gives n times the base
// step, up to the maximum. Repeats of a held key count as presses, so holding it speeds up as
// well.
double PlaybackInputMap::levelKeyStep(int direction, Level level)
{
    const qint64 now = m_clock.nowMs();
    if (m_levelKeyTarget != level || m_levelKeyDirection != direction) {
        // Another level or the opposite direction starts again from the base step, which keeps a
        // correction small after a fast run.
        m_levelKeyPressTimesMs.clear();
        m_levelKeyTarget = level;
        m_levelKeyDirection = direction;
    }
    m_levelKeyPressTimesMs.removeIf([now](qint64 t) { return now - t > levelKeyWindow.count(); });
    // Counted after the old presses are dropped and before this one is added: two left in the
    // window make this the third, worth three base steps unless the cap is lower.
    const int n = int(m_levelKeyPressTimesMs.size()) + 1;
    m_levelKeyPressTimesMs.append(now);
    return std::min(levelKeyBaseStep * n, levelKeyMaxStep);
}

void PlaybackInputMap::sideButtonsDown(Qt::MouseButtons buttons)
{
    if (!canAct())
        return;
    // The two buttons are tested separately, so a mask with both set runs both actions, back
    // first.
    const DesktopShortcutBindings &bindings = m_appState.settings().desktopShortcutBindings;
    if (buttons & Qt::BackButton)
        runSideAction(bindings.mouseBackButtonAction());
    if (buttons & Qt::ForwardButton)
        runSideAction(bindings.mouseForwardButtonAction());
}

void PlaybackInputMap::runSideAction(DesktopMouseSideButtonAction action)
{
    switch (action) {
    case DesktopMouseSideButtonAction::SeekBackward:
    case DesktopMouseSideButtonAction::SeekForward:
        seekStep(action == DesktopMouseSideButtonAction::SeekForward);
        break;
    case DesktopMouseSideButtonAction::PlayPause:
        m_hooks.showControls();
        m_hooks.togglePlayPause();
        break;
    case DesktopMouseSideButtonAction::None:
    case DesktopMouseSideButtonAction::AppBack:
        // The application root turns a back binding into its back intent.
        break;
    }
}

void PlaybackInputMap::secondaryPointerDown(int pointerId, Qt::MouseButtons buttons)
{
    // One hold at a time: while a pointer is stored, further right presses are ignored until a
    // release or a cancel resets it.
    if (!canAct() || !(buttons & Qt::RightButton) || m_secondaryPointer)
        return;
    m_secondaryPointer = pointerId;
    // Tells this wait from later ones. Press, release and press again within the delay, and the
    // first wait wakes with id 1 against a stored 2 and ends, even if the pointer id is the same.
    const quint64 id = ++m_timerIds;
    m_secondaryTimer = id;
    auto fire = [](QPointer<PlaybackInputMap> self, Clock *clock, quint64 id, int pointer) -> QCoro::Task<> {
        QCoro::Task<> sleeping = clock->sleep(secondaryHoldDelay);
        co_await std::move(sleeping);
        // The guarded pointer is tested first because the other checks read through it. canAct()
        // is asked again, as its answer may have changed during the wait.
        if (!self || self->m_secondaryTimer != id || self->m_secondaryPointer != pointer || !self->canAct())
            co_return;
        self->m_secondaryTimer = 0;
        // Has to be read before setRate(), or the release would restore the hold's own rate.
        self->m_secondaryBaseRate = self->m_hooks.rate();
        self->m_secondaryActive = true;
        self->m_hooks.setRate(secondaryHoldRate);
        self->m_hooks.showSpeedOverlay(u"倍速 2x"_qs);
    };
    startGuarded(fire(this, &m_clock, id, pointerId));
}

void PlaybackInputMap::secondaryPointerUp(int pointerId)
{
    // The release of a pointer other than the holding one leaves the hold running.
    if (m_secondaryPointer == pointerId)
        cancelSecondaryHold();
}

void PlaybackInputMap::cancelSecondaryHold()
{
    // Ends the hold at either stage. Before the delay is over, resetting the timer id is enough,
    // as the rate is still untouched; afterwards the saved rate goes back. The members are cleared
    // before the hooks run, so a second call, even from inside a hook, restores nothing again.
    m_secondaryTimer = 0;
    m_secondaryPointer.reset();
    const std::optional<double> base = m_secondaryBaseRate;
    m_secondaryBaseRate.reset();
    const bool wasActive = m_secondaryActive;
    m_secondaryActive = false;
    // When rateRestorable() answers no, the hold is still forgotten, but the rate and the overlay
    // are left as they are.
    if (wasActive && base && m_hooks.rateRestorable()) {
        m_hooks.setRate(*base);
        m_hooks.hideOverlay();
    }
}

} // namespace tavimo
