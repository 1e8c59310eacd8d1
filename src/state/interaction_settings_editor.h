/*
 * Declares asynchronous setters for gestures, player controls, seek steps and desktop shortcuts.
 * They read the current value through m_settings and hand changes to m_stored, both of which lead
 * to the same settings. Simple values go through one update call; the episode picker switch and
 * the shortcut setters change m_settings themselves and then commit with a copy taken beforehand.
 */
#pragma once

#include "state/app_settings.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace tavimo {

class StoredSettings;

// Setters of the settings group: interaction and player controls. Each normalises or clamps, and writes
// through the stored settings (see StoredSettings for what a refused write does).
class InteractionSettingsEditor
{
public:
    explicit InteractionSettingsEditor(StoredSettings &stored);

    QCoro::Task<> setGestureLongPressSpeed(bool enabled);
    QCoro::Task<> setLongPressSpeedMultiplier(double multiplier);
    QCoro::Task<> setLongPressSlideSpeed(bool enabled);
    QCoro::Task<> setDoubleTapLeft(DoubleTapAction action);
    QCoro::Task<> setDoubleTapCenter(DoubleTapAction action);
    QCoro::Task<> setDoubleTapRight(DoubleTapAction action);
    QCoro::Task<> setReturnHomeBehavior(ReturnHomeBehavior behavior);
    QCoro::Task<> setShowSystemTimeInControls(bool show);
    QCoro::Task<> setShowBufferSpeed(bool show);
    QCoro::Task<> setBufferSpeedRefreshSeconds(double seconds);
    QCoro::Task<> setShowBatteryInControls(bool show);
    QCoro::Task<> setSeekBackwardSeconds(int seconds);
    QCoro::Task<> setSeekForwardSeconds(int seconds);
    QCoro::Task<> setForceRemoteControlKeys(bool force);
    QCoro::Task<> setEpisodePickerShowTitle(bool show);
    QCoro::Task<> setDesktopShortcutKeyBinding(DesktopShortcutAction action, std::optional<DesktopKeyBinding> binding);
    QCoro::Task<> setDesktopMouseBackButtonAction(DesktopMouseSideButtonAction action);
    QCoro::Task<> setDesktopMouseForwardButtonAction(DesktopMouseSideButtonAction action);
    QCoro::Task<> resetDesktopShortcutBindings();

private:
    // Call only after the new bindings are in m_settings; before is the copy made ahead of that
    // change.
    void persistDesktopShortcutBindings(const AppSettings &before);

    // Not owned: the StoredSettings must live longer than this editor.
    StoredSettings &m_stored;
    AppSettings &m_settings;
};

} // namespace tavimo
