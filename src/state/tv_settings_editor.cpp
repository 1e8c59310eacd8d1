// Settings setters: the TV section.
#include "state/tv_settings_editor.h"

#include "core/trim_text.h"
#include "state/app_settings_keys.h"
#include "state/app_state.h"
#include "state/stored_settings.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace keys = settings_keys;
using StoredValue = StoredSettings::StoredValue;

// Both references are kept, so the StoredSettings must outlive this editor. m_settings is the live
// settings object itself, so each comparison below sees the current value, including changes made
// elsewhere.
TvSettingsEditor::TvSettingsEditor(StoredSettings &stored)
    : m_stored(stored), m_settings(stored.values())
{
}

namespace {

// Keeps a nonce that starts at zero or above within 0 to 999999999.
constexpr qint64 tvBackgroundNonceModulus = 1000000000;

} // namespace

// An unchanged value causes no write and no changed() signal. If the store refuses the write, the
// exception from update() is held in the returned task and reaches whoever awaits it.
QCoro::Task<> TvSettingsEditor::setTvRemoteEnabled(bool enabled)
{
    if (enabled != m_settings.tvRemoteEnabled)
        m_stored.update(&AppSettings::tvRemoteEnabled, enabled, keys::tvRemoteEnabled, enabled);
    co_return;
}

QCoro::Task<> TvSettingsEditor::setTvBuiltInProxyEnabled(bool enabled)
{
    if (enabled != m_settings.tvBuiltInProxyEnabled)
        m_stored.update(&AppSettings::tvBuiltInProxyEnabled, enabled, keys::tvBuiltInProxyEnabled, enabled);
    co_return;
}

QCoro::Task<> TvSettingsEditor::setTvBackgroundMode(TvBackgroundMode mode)
{
    if (mode != m_settings.tvBackgroundMode)
        m_stored.update(&AppSettings::tvBackgroundMode, mode, keys::tvBackgroundMode, toId(mode));
    co_return;
}

QCoro::Task<> TvSettingsEditor::setTvBackgroundColor(qint64 argb)
{
    if (argb != m_settings.tvBackgroundColor)
        m_stored.update(&AppSettings::tvBackgroundColor, argb, keys::tvBackgroundColor, argb);
    co_return;
}

QCoro::Task<> TvSettingsEditor::setTvBackgroundImage(QString image)
{
    const QString next = trimText(image);
    // An empty image is a valid choice here: the field becomes empty and the monostate value
    // removes the key.
    if (next != m_settings.tvBackgroundImage)
        m_stored.update(&AppSettings::tvBackgroundImage, next, keys::tvBackgroundImage,
               next.isEmpty() ? StoredValue{} : StoredValue{next});
    co_return;
}

QCoro::Task<> TvSettingsEditor::setTvBackgroundRandomApiUrl(QString url)
{
    const QString next = trimText(url);
    // Unlike the image, a blank URL is ignored and the previous one stays.
    if (!next.isEmpty() && next != m_settings.tvBackgroundRandomApiUrl)
        m_stored.update(&AppSettings::tvBackgroundRandomApiUrl, next, keys::tvBackgroundRandomApiUrl, next);
    co_return;
}

QCoro::Task<> TvSettingsEditor::bumpTvBackgroundRandomNonce()
{
    // 41 becomes 42, and 999999999 wraps to 0. The result always differs from the current nonce,
    // so no equality check is needed.
    const qint64 next = (m_settings.tvBackgroundRandomNonce + 1) % tvBackgroundNonceModulus;
    m_stored.update(&AppSettings::tvBackgroundRandomNonce, next, keys::tvBackgroundRandomNonce, next);
    co_return;
}

QCoro::Task<> TvSettingsEditor::setTvBackgroundOpacity(double opacity)
{
    // Must come before the clamp: comparisons with NaN are false, so std::clamp would pass it
    // through and the inequality test would then store it.
    if (std::isnan(opacity))
        co_return; // no number: the setting stays as it is
    const double next = std::clamp(opacity, 0.0, 1.0);
    if (next != m_settings.tvBackgroundOpacity)
        m_stored.update(&AppSettings::tvBackgroundOpacity, next, keys::tvBackgroundOpacity, next);
    co_return;
}

QCoro::Task<> TvSettingsEditor::setTvBackgroundBlurSigma(double sigma)
{
    if (std::isnan(sigma))
        co_return; // no number: the setting stays as it is
    // A sigma of 45 becomes 30 and -2 becomes 0; infinities end at the bounds too.
    const double next = std::clamp(sigma, 0.0, 30.0);
    if (next != m_settings.tvBackgroundBlurSigma)
        m_stored.update(&AppSettings::tvBackgroundBlurSigma, next, keys::tvBackgroundBlurSigma, next);
    co_return;
}

QCoro::Task<> TvSettingsEditor::setTmdbApiKey(QString key)
{
    const QString next = trimText(key);
    // An unchanged key returns early, without touching protected storage.
    if (next == m_settings.tmdbApiKey)
        co_return;
    const QString name = keys::tmdbApiKey;
    co_await m_stored.setSecretSetting(&AppSettings::tmdbApiKey, name, next);
}

} // namespace tavimo
