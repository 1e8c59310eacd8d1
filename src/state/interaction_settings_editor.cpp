// Settings setters: interaction and player controls.
#include "state/interaction_settings_editor.h"

#include "state/app_settings_keys.h"
#include "state/app_state.h"
#include "state/settings_edits.h"
#include "state/stored_settings.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace keys = settings_keys;
using StoredValue = StoredSettings::StoredValue;
using namespace settings_edits;

// m_settings is bound to the object that stored.values() refers to, not to a copy. The setters
// below therefore compare with the current values, and the ones that assign to m_settings change
// the shared settings directly. The StoredSettings must outlive this editor.
InteractionSettingsEditor::InteractionSettingsEditor(StoredSettings &stored)
    : m_stored(stored), m_settings(stored.values())
{
}

// The comparison keeps an unchanged value from reaching the store. update() takes the value twice:
// once for the AppSettings field named by the member pointer, once in the form saved under the
// key. For a bool the two are the same; the enum and int setters below pass a converted second
// one.
QCoro::Task<> InteractionSettingsEditor::setGestureLongPressSpeed(bool enabled)
{
    if (enabled != m_settings.gestureLongPressSpeed)
        m_stored.update(&AppSettings::gestureLongPressSpeed, enabled, keys::gestureLongPressSpeed, enabled);
    // This keyword is what makes the function a coroutine. Without it the body would have no co_
    // statement and would reach its end without returning the Task it promises. QCoro tasks start
    // at once, and nothing here suspends, so the work is done when the call returns.
    co_return;
}

QCoro::Task<> InteractionSettingsEditor::setLongPressSpeedMultiplier(double multiplier)
{
    // std::clamp does not catch NaN: both of its comparisons are false, so NaN would come back as
    // the result and be stored.
    if (std::isnan(multiplier))
        co_return; // no number: the setting stays as it is
    // Out-of-range input is moved to the nearest limit, not refused: 0.1 becomes 0.25 and 8.0
    // becomes 5.0. The comparison after it uses the clamped number, so asking for 8.0 while 5.0 is
    // held writes nothing.
    const double next = std::clamp(multiplier, 0.25, 5.0);
    if (next != m_settings.longPressSpeedMultiplier)
        m_stored.update(&AppSettings::longPressSpeedMultiplier, next, keys::longPressSpeedMultiplier, next);
    co_return;
}

QCoro::Task<> InteractionSettingsEditor::setLongPressSlideSpeed(bool enabled)
{
    if (enabled != m_settings.longPressSlideSpeed)
        m_stored.update(&AppSettings::longPressSlideSpeed, enabled, keys::longPressSlideSpeed, enabled);
    co_return;
}

// The field holds the enum itself, while the store gets the result of toId(action). The centre and
// right setters work the same way on their own field and key.
QCoro::Task<> InteractionSettingsEditor::setDoubleTapLeft(DoubleTapAction action)
{
    if (action != m_settings.doubleTapLeft)
        m_stored.update(&AppSettings::doubleTapLeft, action, keys::doubleTapLeft, toId(action));
    co_return;
}

QCoro::Task<> InteractionSettingsEditor::setDoubleTapCenter(DoubleTapAction action)
{
    if (action != m_settings.doubleTapCenter)
        m_stored.update(&AppSettings::doubleTapCenter, action, keys::doubleTapCenter, toId(action));
    co_return;
}

QCoro::Task<> InteractionSettingsEditor::setDoubleTapRight(DoubleTapAction action)
{
    if (action != m_settings.doubleTapRight)
        m_stored.update(&AppSettings::doubleTapRight, action, keys::doubleTapRight, toId(action));
    co_return;
}

QCoro::Task<> InteractionSettingsEditor::setReturnHomeBehavior(ReturnHomeBehavior behavior)
{
    if (behavior != m_settings.returnHomeBehavior)
        m_stored.update(&AppSettings::returnHomeBehavior, behavior, keys::returnHomeBehavior, toId(behavior));
    co_return;
}

QCoro::Task<> InteractionSettingsEditor::setShowSystemTimeInControls(bool show)
{
    if (show != m_settings.showSystemTimeInControls)
        m_stored.update(&AppSettings::showSystemTimeInControls, show, keys::showSystemTimeInControls, show);
    co_return;
}

QCoro::Task<> InteractionSettingsEditor::setShowBufferSpeed(bool show)
{
    if (show != m_settings.showBufferSpeed)
        m_stored.update(&AppSettings::showBufferSpeed, show, keys::showBufferSpeed, show);
    co_return;
}

QCoro::Task<> InteractionSettingsEditor::setBufferSpeedRefreshSeconds(double seconds)
{
    if (std::isnan(seconds))
        co_return; // no number: the setting stays as it is
    // 0.05 becomes 0.2 and 10 becomes 3.0.
    const double next = std::clamp(seconds, 0.2, 3.0);
    // Compared through differs() with fineThreshold, where the long-press multiplier uses a plain
    // !=.
    if (differs(m_settings.bufferSpeedRefreshSeconds, next, fineThreshold))
        m_stored.update(&AppSettings::bufferSpeedRefreshSeconds, next, keys::bufferSpeedRefreshSeconds, next);
    co_return;
}

QCoro::Task<> InteractionSettingsEditor::setShowBatteryInControls(bool show)
{
    if (show != m_settings.showBatteryInControls)
        m_stored.update(&AppSettings::showBatteryInControls, show, keys::showBatteryInControls, show);
    co_return;
}

QCoro::Task<> InteractionSettingsEditor::setSeekBackwardSeconds(int seconds)
{
    // The lower limit of 1 keeps zero and negative steps out of the settings: 0 and -5 both become
    // 1, and 300 becomes 120.
    const int next = std::clamp(seconds, 1, 120);
    // The field is an int, but the saved form is passed as qint64, so the cast belongs to the
    // store side only.
    if (next != m_settings.seekBackwardSeconds)
        m_stored.update(&AppSettings::seekBackwardSeconds, next, keys::seekBackwardSeconds, qint64(next));
    co_return;
}

QCoro::Task<> InteractionSettingsEditor::setSeekForwardSeconds(int seconds)
{
    const int next = std::clamp(seconds, 1, 120);
    if (next != m_settings.seekForwardSeconds)
        m_stored.update(&AppSettings::seekForwardSeconds, next, keys::seekForwardSeconds, qint64(next));
    co_return;
}

QCoro::Task<> InteractionSettingsEditor::setForceRemoteControlKeys(bool force)
{
    if (force != m_settings.forceRemoteControlKeys)
        m_stored.update(&AppSettings::forceRemoteControlKeys, force, keys::forceRemoteControlKeys, force);
    co_return;
}

QCoro::Task<> InteractionSettingsEditor::setEpisodePickerShowTitle(bool show)
{
    if (show == m_settings.episodePickerShowTitle)
        co_return;
    // The copy has to be taken before the assignment, because m_settings is the live object and
    // the old value would otherwise be lost. commit() receives it as the state before the edit.
    // update() names a single key, so a change that writes two keys goes through commit() instead.
    const AppSettings before = m_settings;
    m_settings.episodePickerShowTitle = show;
    // Earlier versions read the old key; keep both in step.
    m_stored.commit(before, {{keys::episodePickerShowTitle, show}, {keys::legacyEpisodePickerShowCover, show}});
}

// Saves the bindings that m_settings holds now. Callers first copy the settings, then assign the
// new bindings, then call this with the copy; called before the assignment it would save the old
// bindings again.
void InteractionSettingsEditor::persistDesktopShortcutBindings(const AppSettings &before)
{
    const QString text = m_settings.desktopShortcutBindings.toJsonText();
    // The test is on the JSON text, so bindings that were changed one by one back to the defaults
    // are saved just as after a reset: with an empty StoredValue in place of the text.
    const bool isDefault = text == DesktopShortcutBindings::defaults().toJsonText();
    m_stored.commit(before, {{keys::desktopShortcutBindings, isDefault ? StoredValue{} : StoredValue{text}}});
}

QCoro::Task<> InteractionSettingsEditor::setDesktopShortcutKeyBinding(DesktopShortcutAction action,
                                                                      std::optional<DesktopKeyBinding> binding)
{
    // An equal binding ends here, before the settings are copied and the whole set is turned into
    // JSON.
    if (m_settings.desktopShortcutBindings.bindingOf(action) == binding)
        co_return;
    const AppSettings before = m_settings;
    // The changed set replaces the held one as a whole, since all shortcuts are saved together
    // under one key.
    m_settings.desktopShortcutBindings = m_settings.desktopShortcutBindings.copyWithKeyBinding(action, binding);
    persistDesktopShortcutBindings(before);
}

QCoro::Task<> InteractionSettingsEditor::setDesktopMouseBackButtonAction(DesktopMouseSideButtonAction action)
{
    if (m_settings.desktopShortcutBindings.mouseBackButtonAction() == action)
        co_return;
    const AppSettings before = m_settings;
    m_settings.desktopShortcutBindings = m_settings.desktopShortcutBindings.copyWithMouseBackButtonAction(action);
    persistDesktopShortcutBindings(before);
}

QCoro::Task<> InteractionSettingsEditor::setDesktopMouseForwardButtonAction(DesktopMouseSideButtonAction action)
{
    if (m_settings.desktopShortcutBindings.mouseForwardButtonAction() == action)
        co_return;
    const AppSettings before = m_settings;
    m_settings.desktopShortcutBindings = m_settings.desktopShortcutBindings.copyWithMouseForwardButtonAction(action);
    persistDesktopShortcutBindings(before);
}

QCoro::Task<> InteractionSettingsEditor::resetDesktopShortcutBindings()
{
    // Compares the complete JSON text, where the setters above look at one binding, because a
    // reset affects the whole set. With the defaults already in place nothing is written.
    if (m_settings.desktopShortcutBindings.toJsonText() == DesktopShortcutBindings::defaults().toJsonText())
        co_return;
    const AppSettings before = m_settings;
    m_settings.desktopShortcutBindings = DesktopShortcutBindings::defaults();
    persistDesktopShortcutBindings(before);
}

} // namespace tavimo
