// Settings setters: interaction and player controls.
#include "state/app_state.h"

#include "state/app_settings_keys.h"
#include "state/app_state_setting_update.h"
#include "state/settings_edits.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace keys = settings_keys;
using namespace settings_edits;

// A repeated value stops at the guard, so calling this with the current state costs no write.
QCoro::Task<> AppState::setGestureLongPressSpeed(bool enabled)
{
    if (enabled != m_settings.gestureLongPressSpeed)
        update(&AppSettings::gestureLongPressSpeed, enabled, keys::gestureLongPressSpeed, enabled);
    co_return;
}

QCoro::Task<> AppState::setLongPressSpeedMultiplier(double multiplier)
{
    // NaN has to be caught before the clamp, since it compares false with both bounds and would
    // come out of std::clamp unchanged.
    if (std::isnan(multiplier))
        co_return; // no number: the setting stays as it is
    const double next = std::clamp(multiplier, 0.25, 5.0);
    // The comparison is exact here, without a threshold, so even a very small change of the
    // multiplier is saved. 0.1 becomes 0.25 and 8 becomes 5.0 before it is compared.
    if (next != m_settings.longPressSpeedMultiplier)
        update(&AppSettings::longPressSpeedMultiplier, next, keys::longPressSpeedMultiplier, next);
    co_return;
}

QCoro::Task<> AppState::setLongPressSlideSpeed(bool enabled)
{
    if (enabled != m_settings.longPressSlideSpeed)
        update(&AppSettings::longPressSlideSpeed, enabled, keys::longPressSlideSpeed, enabled);
    co_return;
}

// The left, center and right actions have a field and a key each, so changing one leaves the other
// two alone.
QCoro::Task<> AppState::setDoubleTapLeft(DoubleTapAction action)
{
    if (action != m_settings.doubleTapLeft)
        update(&AppSettings::doubleTapLeft, action, keys::doubleTapLeft, toId(action));
    co_return;
}

QCoro::Task<> AppState::setDoubleTapCenter(DoubleTapAction action)
{
    if (action != m_settings.doubleTapCenter)
        update(&AppSettings::doubleTapCenter, action, keys::doubleTapCenter, toId(action));
    co_return;
}

QCoro::Task<> AppState::setDoubleTapRight(DoubleTapAction action)
{
    if (action != m_settings.doubleTapRight)
        update(&AppSettings::doubleTapRight, action, keys::doubleTapRight, toId(action));
    co_return;
}

// The enum is compared and kept in the field; toId makes the value that goes under the key.
QCoro::Task<> AppState::setReturnHomeBehavior(ReturnHomeBehavior behavior)
{
    if (behavior != m_settings.returnHomeBehavior)
        update(&AppSettings::returnHomeBehavior, behavior, keys::returnHomeBehavior, toId(behavior));
    co_return;
}

QCoro::Task<> AppState::setShowSystemTimeInControls(bool show)
{
    if (show != m_settings.showSystemTimeInControls)
        update(&AppSettings::showSystemTimeInControls, show, keys::showSystemTimeInControls, show);
    co_return;
}

QCoro::Task<> AppState::setShowBufferSpeed(bool show)
{
    if (show != m_settings.showBufferSpeed)
        update(&AppSettings::showBufferSpeed, show, keys::showBufferSpeed, show);
    co_return;
}

QCoro::Task<> AppState::setBufferSpeedRefreshSeconds(double seconds)
{
    if (std::isnan(seconds))
        co_return; // no number: the setting stays as it is
    // The lower bound keeps the refresh interval above zero: 0 becomes 0.2 seconds, and 10 becomes
    // 3.0.
    const double next = std::clamp(seconds, 0.2, 3.0);
    // fineThreshold is used here, not the coarseThreshold of the danmaku sliders.
    if (differs(m_settings.bufferSpeedRefreshSeconds, next, fineThreshold))
        update(&AppSettings::bufferSpeedRefreshSeconds, next, keys::bufferSpeedRefreshSeconds, next);
    co_return;
}

QCoro::Task<> AppState::setShowBatteryInControls(bool show)
{
    if (show != m_settings.showBatteryInControls)
        update(&AppSettings::showBatteryInControls, show, keys::showBatteryInControls, show);
    co_return;
}

QCoro::Task<> AppState::setSeekBackwardSeconds(int seconds)
{
    // A step is at least one second, so 0 and negative input become 1 and a seek back cannot turn
    // into a seek forward. 300 becomes 120.
    const int next = std::clamp(seconds, 1, 120);
    if (next != m_settings.seekBackwardSeconds)
        update(&AppSettings::seekBackwardSeconds, next, keys::seekBackwardSeconds, qint64(next));
    co_return;
}

QCoro::Task<> AppState::setSeekForwardSeconds(int seconds)
{
    // The range is that of the backward step, but the two values are kept apart and may differ.
    const int next = std::clamp(seconds, 1, 120);
    if (next != m_settings.seekForwardSeconds)
        update(&AppSettings::seekForwardSeconds, next, keys::seekForwardSeconds, qint64(next));
    co_return;
}

QCoro::Task<> AppState::setForceRemoteControlKeys(bool force)
{
    if (force != m_settings.forceRemoteControlKeys)
        update(&AppSettings::forceRemoteControlKeys, force, keys::forceRemoteControlKeys, force);
    co_return;
}

// Two keys change with one field, which update has no room for, so the field is set by hand and
// both keys go into a single commit.
QCoro::Task<> AppState::setEpisodePickerShowTitle(bool show)
{
    if (show == m_settings.episodePickerShowTitle)
        co_return;
    // The copy must be taken before the field changes; taken later, it would already hold the new
    // value and commit would get no earlier state.
    const AppSettings before = m_settings;
    m_settings.episodePickerShowTitle = show;
    // Earlier versions read the old key; keep both in step.
    commit(before, {{keys::episodePickerShowTitle, show}, {keys::legacyEpisodePickerShowCover, show}});
}

// Stores the bindings that m_settings holds now, so callers must change m_settings first and pass
// the copy they took before that.
void AppState::persistDesktopShortcutBindings(const AppSettings &before)
{
    const QString text = m_settings.desktopShortcutBindings.toJsonText();
    // Bindings are compared by their JSON text. When it matches the defaults, the key gets an
    // empty StoredValue instead of the full JSON, so going back to the defaults by hand ends the
    // same way as a reset.
    const bool isDefault = text == DesktopShortcutBindings::defaults().toJsonText();
    commit(before, {{keys::desktopShortcutBindings, isDefault ? StoredValue{} : StoredValue{text}}});
}

// The binding is optional, and an empty one is compared like a key: if it equals what the action
// has now, nothing is written.
QCoro::Task<> AppState::setDesktopShortcutKeyBinding(DesktopShortcutAction action,
                                                     std::optional<DesktopKeyBinding> binding)
{
    if (m_settings.desktopShortcutBindings.bindingOf(action) == binding)
        co_return;
    const AppSettings before = m_settings;
    // The bindings are replaced as a whole by a changed copy, which carries over the other
    // actions.
    m_settings.desktopShortcutBindings = m_settings.desktopShortcutBindings.copyWithKeyBinding(action, binding);
    persistDesktopShortcutBindings(before);
}

// The mouse buttons live in the same bindings object as the keys, so a change here stores the
// whole JSON text again under the one key.
QCoro::Task<> AppState::setDesktopMouseBackButtonAction(DesktopMouseSideButtonAction action)
{
    if (m_settings.desktopShortcutBindings.mouseBackButtonAction() == action)
        co_return;
    const AppSettings before = m_settings;
    m_settings.desktopShortcutBindings = m_settings.desktopShortcutBindings.copyWithMouseBackButtonAction(action);
    persistDesktopShortcutBindings(before);
}

// Same steps as for the back button: compare, copy the settings, replace the bindings, persist.
QCoro::Task<> AppState::setDesktopMouseForwardButtonAction(DesktopMouseSideButtonAction action)
{
    if (m_settings.desktopShortcutBindings.mouseForwardButtonAction() == action)
        co_return;
    const AppSettings before = m_settings;
    m_settings.desktopShortcutBindings = m_settings.desktopShortcutBindings.copyWithMouseForwardButtonAction(action);
    persistDesktopShortcutBindings(before);
}

// Uses the same text comparison as persistDesktopShortcutBindings, which then finds the defaults
// in place and sends the empty StoredValue.
QCoro::Task<> AppState::resetDesktopShortcutBindings()
{
    if (m_settings.desktopShortcutBindings.toJsonText() == DesktopShortcutBindings::defaults().toJsonText())
        co_return;
    const AppSettings before = m_settings;
    m_settings.desktopShortcutBindings = DesktopShortcutBindings::defaults();
    persistDesktopShortcutBindings(before);
}

} // namespace tavimo
