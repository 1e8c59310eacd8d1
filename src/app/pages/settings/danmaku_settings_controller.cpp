/*
 * Translates danmaku settings into slider positions and labels, and slider positions back into
 * settings. While a slider is dragged, its value sits in m_live, already converted to the stored
 * unit, and takes precedence over the setting. A release drops that live value and awaits the
 * matching setter. Listeners of changed() read the values again through shownValue() and
 * valueLabel().
 */
#include "app/pages/settings/danmaku_settings_controller.h"

#include "state/app_state.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tavimo {

DanmakuSettingsController::DanmakuSettingsController(AppState &appState, QObject *parent)
    : QObject(parent), m_appState(appState)
{
}

// The scale is reversed: 2.5 gives step 1 and 0.4 gives step 20. Rounding makes the round trip
// inexact: 1.0 gives 14.57, so step 15, and step 15 converts back to about 0.953.
int DanmakuSettingsController::speedUiFromMultiplier(double multiplier)
{
    const double m = std::clamp(multiplier, 0.4, 2.5);
    return std::clamp(int(std::lround((2.5 - m) / 2.1 * 19 + 1)), 1, 20);
}

double DanmakuSettingsController::speedMultiplierFromUi(double step)
{
    const double u = std::clamp(step, 1.0, 20.0);
    return 2.5 - (u - 1) / 19 * 2.1;
}

double DanmakuSettingsController::shownValue(DanmakuSlider slider) const
{
    const AppSettings &s = m_appState.settings();
    const std::optional<double> v = live(slider);
    switch (slider) {
    case DanmakuSlider::Opacity:
        return std::clamp(v.value_or(s.danmakuOpacity), 0.2, 1.0);
    case DanmakuSlider::Size:
        // Clamped both as a scale and in pixels. The top step still holds: 29 px is stored as
        // 1.611, clamps to 1.6, and 28.8 rounds to 29 again.
        return std::clamp(double(std::lround(std::clamp(v.value_or(s.danmakuScale), 0.5, 1.6) * baseFontSize)), 9.0,
                          29.0);
    case DanmakuSlider::Speed:
        return speedUiFromMultiplier(v.value_or(s.danmakuSpeed));
    case DanmakuSlider::ScrollLines:
        return std::clamp(double(std::lround(v.value_or(s.danmakuMaxLines))), 1.0, 40.0);
    case DanmakuSlider::TopLines:
        // Zero is allowed for fixed lines, while scrolling lines start at 1.
        return std::clamp(double(std::lround(v.value_or(s.danmakuTopMaxLines))), 0.0, 40.0);
    case DanmakuSlider::BottomLines:
        return std::clamp(double(std::lround(v.value_or(s.danmakuBottomMaxLines))), 0.0, 40.0);
    }
    return 0;
}

QString DanmakuSettingsController::valueLabel(DanmakuSlider slider) const
{
    switch (slider) {
    case DanmakuSlider::Opacity:
        // The stored value before the slider's clamp, so 0.1 reads 10%.
        return QString::number(std::lround(live(slider).value_or(m_appState.settings().danmakuOpacity) * 100)) + u'%';
    case DanmakuSlider::Size:
        return QString::number(shownValue(slider)) + u"px"_qs;
    default:
        // For speed this is the step from 1 to 20, not the multiplier.
        return QString::number(shownValue(slider));
    }
}

namespace {
// Slider unit to stored unit: 27 px becomes a scale of 1.5. Line counts pass through unrounded,
// and release() rounds them.
double converted(DanmakuSlider slider, double value)
{
    switch (slider) {
    case DanmakuSlider::Size:
        return value / DanmakuSettingsController::baseFontSize;
    case DanmakuSlider::Speed:
        return DanmakuSettingsController::speedMultiplierFromUi(value);
    default:
        return value;
    }
}
} // namespace

void DanmakuSettingsController::drag(DanmakuSlider slider, double sliderValue)
{
    if (!std::isfinite(sliderValue))
        return;
    m_live[int(slider)] = converted(slider, sliderValue);
    emit changed();
}

QCoro::Task<> DanmakuSettingsController::release(DanmakuSlider slider, double sliderValue)
{
    // Cleared before the finite check, so a release with NaN or infinity still ends the drag and
    // stores nothing. This changed() goes out before the setter is called, so shownValue() then
    // reads the stored setting.
    m_live[int(slider)].reset();
    emit changed();
    if (!std::isfinite(sliderValue))
        co_return;
    const double value = converted(slider, sliderValue);
    switch (slider) {
    case DanmakuSlider::Opacity:
        co_await m_appState.danmakuSettings().setDanmakuOpacity(value);
        break;
    case DanmakuSlider::Size:
        co_await m_appState.danmakuSettings().setDanmakuScale(value);
        break;
    case DanmakuSlider::Speed:
        co_await m_appState.danmakuSettings().setDanmakuSpeed(value);
        break;
    case DanmakuSlider::ScrollLines:
        // Rounded because a plain cast truncates: 6.99 would be stored as 6.
        co_await m_appState.danmakuSettings().setDanmakuMaxLines(int(std::lround(value)));
        break;
    case DanmakuSlider::TopLines:
        co_await m_appState.danmakuSettings().setDanmakuTopMaxLines(int(std::lround(value)));
        break;
    case DanmakuSlider::BottomLines:
        co_await m_appState.danmakuSettings().setDanmakuBottomMaxLines(int(std::lround(value)));
        break;
    }
}

QString DanmakuSettingsController::enabledSubtitle() const
{
    return m_appState.settings().danmakuLoadMode == DanmakuLoadMode::Online ? u"来自 DandanPlay API / 仅包含中文弹幕"_qs
                                                                            : u"本地 XML 弹幕"_qs;
}

// Takes the text by value, so the coroutine has its own copy across the suspension. Blank input
// returns false and leaves the field alone.
QCoro::Task<bool> DanmakuSettingsController::addApiUrl(QString text)
{
    const QString url = text.trimmed();
    if (url.isEmpty())
        co_return false;
    // The controller may be destroyed during the await; after it only this local pointer is read.
    QPointer<DanmakuSettingsController> self(this);
    co_await m_appState.danmakuSettings().addDanmakuApiUrl(url);
    co_return bool(self);
}

} // namespace tavimo
