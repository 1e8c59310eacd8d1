/*
 * Holds the slider, shortcut-label and storing logic behind the interaction settings page, without
 * any widgets. A slider has two sources: the value in m_live while it is dragged, and the stored
 * setting otherwise. drag() fills m_live, release() empties it and writes the rounded value
 * through AppState, and both emit changed() so that the page reads shownValue() and valueLabel()
 * again.
 */
#include "app/pages/settings/interaction_settings_controller.h"

#include "state/app_state.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

InteractionSettingsController::InteractionSettingsController(AppState &appState, QObject *parent)
    : QObject(parent), m_appState(appState)
{
}

// The page builds its shortcut rows in this order and shows name and suffix joined, while the
// capture dialog's title takes the name alone.
const QList<ShortcutRowInfo> &InteractionSettingsController::shortcutRows()
{
    using A = DesktopShortcutAction;
    static const QList<ShortcutRowInfo> rows{
        {A::PlayPause, u"播放/暂停"_qs, {}},
        {A::SeekBackward, u"快退"_qs, {}},
        {A::SeekForward, u"快进"_qs, {}},
        {A::LevelUp, u"音量/亮度 +"_qs, u"（选中条）"_qs},
        {A::LevelDown, u"音量/亮度 -"_qs, u"（选中条）"_qs},
        {A::VolumeUp, u"音量 +"_qs, u"（固定）"_qs},
        {A::VolumeDown, u"音量 -"_qs, u"（固定）"_qs},
        {A::BrightnessUp, u"亮度 +"_qs, u"（固定）"_qs},
        {A::BrightnessDown, u"亮度 -"_qs, u"（固定）"_qs},
        {A::ToggleFullscreen, u"切换全屏"_qs, {}},
        {A::TogglePanelRoute, u"线路选择"_qs, {}},
        {A::TogglePanelVersion, u"版本选择"_qs, u"（仅在线播放）"_qs},
        {A::TogglePanelAudio, u"音轨面板"_qs, {}},
        {A::TogglePanelSubtitle, u"字幕面板"_qs, {}},
        {A::TogglePanelDanmaku, u"弹幕面板"_qs, {}},
        {A::TogglePanelEpisode, u"选集面板"_qs, {}},
        {A::TogglePanelAnime4k, u"Anime4K 面板"_qs, {}},
    };
    return rows;
}

QString InteractionSettingsController::bindingText(DesktopShortcutAction action) const
{
    const auto binding = m_appState.settings().desktopShortcutBindings.bindingOf(action);
    return binding ? binding->format() : u"未设置"_qs;
}

// The dragged value wins over the stored one, and the result is held to the slider's range, so a
// stored multiplier of 8 is shown as 5. Seconds are rounded before the clamp: 10.6 becomes 11, and
// 0.3 becomes 0 and then 1.
double InteractionSettingsController::shownValue(InteractionSlider slider) const
{
    const AppSettings &s = m_appState.settings();
    switch (slider) {
    case InteractionSlider::LongPressMultiplier:
        return std::clamp(live(slider).value_or(s.longPressSpeedMultiplier), 0.25, 5.0);
    case InteractionSlider::RefreshSeconds:
        return std::clamp(live(slider).value_or(s.bufferSpeedRefreshSeconds), 0.2, 3.0);
    case InteractionSlider::SeekBackward:
        return std::clamp(double(std::lround(live(slider).value_or(s.seekBackwardSeconds))), 1.0, 120.0);
    case InteractionSlider::SeekForward:
        return std::clamp(double(std::lround(live(slider).value_or(s.seekForwardSeconds))), 1.0, 120.0);
    }
    return 0;
}

QString InteractionSettingsController::valueLabel(InteractionSlider slider) const
{
    switch (slider) {
    case InteractionSlider::LongPressMultiplier:
        return QString::number(live(slider).value_or(m_appState.settings().longPressSpeedMultiplier), 'f', 2);
    case InteractionSlider::RefreshSeconds:
        return QString::number(shownValue(slider), 'f', 1) + u's';
    default:
        return QString::number(shownValue(slider));
    }
}

void InteractionSettingsController::drag(InteractionSlider slider, double value)
{
    // A NaN would pass through std::clamp unchanged and has no defined result in std::lround, so
    // it never enters m_live.
    if (!std::isfinite(value))
        return;
    m_live[int(slider)] = value;
    emit changed();
}

QCoro::Task<> InteractionSettingsController::release(InteractionSlider slider, double value)
{
    // Cleared before the finite check, so even a rejected value ends the drag and the stored
    // setting shows again.
    m_live[int(slider)].reset();
    emit changed();
    if (!std::isfinite(value))
        co_return;
    switch (slider) {
    case InteractionSlider::LongPressMultiplier:
        co_await m_appState.interactionSettings().setLongPressSpeedMultiplier(value);
        break;
    case InteractionSlider::RefreshSeconds:
        // Kept to tenths, the step of the page's slider: 0.47 is stored as 0.5.
        co_await m_appState.interactionSettings().setBufferSpeedRefreshSeconds(std::round(value * 10) / 10);
        break;
    case InteractionSlider::SeekBackward:
        co_await m_appState.interactionSettings().setSeekBackwardSeconds(std::clamp(int(std::lround(value)), 1, 120));
        break;
    case InteractionSlider::SeekForward:
        co_await m_appState.interactionSettings().setSeekForwardSeconds(std::clamp(int(std::lround(value)), 1, 120));
        break;
    }
}

} // namespace tavimo
