// Settings setters: the TV section.
#include "state/app_state.h"

#include "core/trim_text.h"
#include "state/app_settings_keys.h"
#include "state/app_state_setting_update.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace keys = settings_keys;

namespace {

// Changes the TV settings: a setter tidies the value where needed, compares it with the current
// one and hands it to update(), which keeps a copy of the old settings, sets the field and commits
// both. Apart from the TMDB key these setters wait for nothing, so their co_return only completes
// the task. The key goes through setSecretSetting() instead, and the random nonce is saved on
// every call.
constexpr qint64 tvBackgroundNonceModulus = 1000000000;

} // namespace

QCoro::Task<> AppState::setTvRemoteEnabled(bool enabled)
{
    if (enabled != m_settings.tvRemoteEnabled)
        update(&AppSettings::tvRemoteEnabled, enabled, keys::tvRemoteEnabled, enabled);
    co_return;
}

QCoro::Task<> AppState::setTvBuiltInProxyEnabled(bool enabled)
{
    if (enabled != m_settings.tvBuiltInProxyEnabled)
        update(&AppSettings::tvBuiltInProxyEnabled, enabled, keys::tvBuiltInProxyEnabled, enabled);
    co_return;
}

QCoro::Task<> AppState::setTvBackgroundMode(TvBackgroundMode mode)
{
    // The settings hold the enum value, while the store gets its id from toId().
    if (mode != m_settings.tvBackgroundMode)
        update(&AppSettings::tvBackgroundMode, mode, keys::tvBackgroundMode, toId(mode));
    co_return;
}

QCoro::Task<> AppState::setTvBackgroundColor(qint64 argb)
{
    if (argb != m_settings.tvBackgroundColor)
        update(&AppSettings::tvBackgroundColor, argb, keys::tvBackgroundColor, argb);
    co_return;
}

QCoro::Task<> AppState::setTvBackgroundImage(QString image)
{
    const QString next = trimText(image);
    // The trimmed text is compared, so added spaces cause no write. Clearing the image passes an
    // empty StoredValue rather than an empty text.
    if (next != m_settings.tvBackgroundImage)
        update(&AppSettings::tvBackgroundImage, next, keys::tvBackgroundImage,
               next.isEmpty() ? StoredValue{} : StoredValue{next});
    co_return;
}

QCoro::Task<> AppState::setTvBackgroundRandomApiUrl(QString url)
{
    const QString next = trimText(url);
    // A blank address is ignored and the current one stays, unlike the image above, which can be
    // cleared.
    if (!next.isEmpty() && next != m_settings.tvBackgroundRandomApiUrl)
        update(&AppSettings::tvBackgroundRandomApiUrl, next, keys::tvBackgroundRandomApiUrl, next);
    co_return;
}

QCoro::Task<> AppState::bumpTvBackgroundRandomNonce()
{
    // Counts up and wraps, so the value stays below the modulus: 999999999 is followed by 0. Each
    // call gives a value different from the last one.
    const qint64 next = (m_settings.tvBackgroundRandomNonce + 1) % tvBackgroundNonceModulus;
    update(&AppSettings::tvBackgroundRandomNonce, next, keys::tvBackgroundRandomNonce, next);
    co_return;
}

QCoro::Task<> AppState::setTvBackgroundOpacity(double opacity)
{
    // Must come before the clamp, which lets NaN through; NaN also differs from every number, so
    // it would be saved.
    if (std::isnan(opacity))
        co_return; // no number: the setting stays as it is
    // Compared after clamping: 1.4 becomes 1.0, and if the setting is already 1.0 nothing is
    // written.
    const double next = std::clamp(opacity, 0.0, 1.0);
    if (next != m_settings.tvBackgroundOpacity)
        update(&AppSettings::tvBackgroundOpacity, next, keys::tvBackgroundOpacity, next);
    co_return;
}

QCoro::Task<> AppState::setTvBackgroundBlurSigma(double sigma)
{
    if (std::isnan(sigma))
        co_return; // no number: the setting stays as it is
    // Limits the blur to 0 to 30, so 45 is saved as 30.
    const double next = std::clamp(sigma, 0.0, 30.0);
    if (next != m_settings.tvBackgroundBlurSigma)
        update(&AppSettings::tvBackgroundBlurSigma, next, keys::tvBackgroundBlurSigma, next);
    co_return;
}

QCoro::Task<> AppState::setTmdbApiKey(QString key)
{
    const QString next = trimText(key);
    // An unchanged key costs no secret write. An empty text is not turned away here: it goes on
    // when a key is currently set.
    if (next == m_settings.tmdbApiKey)
        co_return;
    const QString name = keys::tmdbApiKey;
    co_await setSecretSetting(&AppSettings::tmdbApiKey, name, next);
}

} // namespace tavimo
