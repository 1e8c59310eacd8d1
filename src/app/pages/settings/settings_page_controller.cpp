/*
 * Backs the settings rows: it derives the values and subtitles they show from the stored settings
 * and hands the user's choices to the application state's setters. Dragging a slider keeps a
 * pending value here, which shownValue prefers to the stored one, and releasing it drops that
 * value and starts the write. State held in this object, such as pending values, the version text
 * and the busy flag, is announced with changed(). Choices that need a question are coroutines:
 * they wait on the dialogs service, then check through a QPointer that the controller still exists
 * before touching members. Platform access comes in through SettingsPageServices, which forApp
 * fills for the running application.
 */
#include "app/pages/settings/settings_page_controller.h"

#include "app/pages/plugins/plugins_page.h"
#include "app/pages/settings/danmaku_settings_page.h"
#include "app/pages/settings/interaction_settings_page.h"
#include "app/pages/settings/tv_proxy_panel_page.h"
#include "app/services/tv_remote/tv_remote_service.h"
#include "app/services/update/app_update_flow.h"
#include "app/services/update/app_update_flow_ui.h"
#include "app/services/update/app_update_service.h"
#include "app/desktop_url_launcher.h"
#include "ui/navigator.h"
#include "core/app_config.h"
#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "player/stream_cache.h"
#include "plugins/plugin_registry_service_v1.h"
#include "prefs/playback_buffer_split.h"
#include "state/app_state.h"
#include "streams/built_in_proxy/built_in_proxy_service.h"
#include "ui/device/device_type.h"
#include "image_services/cover_cache_manager.h"

#include <QJsonObject>
#include <QPixmapCache>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

double clampD(double v, double lo, double hi) { return std::clamp(v, lo, hi); }
// Halves round away from zero, so 89.5 becomes 90.
int roundInt(double v) { return int(std::lround(v)); }

// The settings' own pages stack over the whole window.
QCoro::Task<> openStacked(std::function<QWidget *()> build)
{
    // build is called after this check, so without a navigator no page widget is created that
    // nobody would own.
    QPointer<Navigator> navigator = rootNavigatorKey().current;
    if (!navigator)
        co_return;
    const PageRoute route = PageRoute::desktopPage(DesktopPageTransitionStyle::stack);
    QCoro::Task<QVariant> opening = navigator->open(build(), route);
    // The task ends when the navigator's own task does; the QVariant it yields is dropped.
    co_await std::move(opening);
}

} // namespace

// The result keeps the address of appState, also inside the openPage callback, so the state must
// outlive the services and each controller using them. Nothing here sets dialogs, which the
// editing and confirming coroutines use without a null check, so it has to be in place before they
// run.
SettingsPageServices SettingsPageServices::forApp(AppState &appState)
{
    // Static because the struct holds a bare pointer to it; a plain local would be gone once this
    // function returns.
    static DesktopUrlLauncher browser;
    SettingsPageServices s;
    s.appState = &appState;
    s.urlLauncher = &browser;
    s.coverCache = &CoverCacheManager::instance();
    s.packageInfo = [] { return PackageInfo::fromPlatform(); };
    s.updateEnv = AppUpdateEnvironment::standard();
    s.openPage = [state = &appState](SettingsSubpage page) {
        std::function<QWidget *()> build;
        switch (page) {
        case SettingsSubpage::Danmaku:
            build = [state] { return new DanmakuSettingsPage(*state); };
            break;
        case SettingsSubpage::Interaction:
            build = [state] { return new InteractionSettingsPage(*state); };
            break;
        case SettingsSubpage::Plugins:
            // The host services are put together when the page is opened, not when this struct is
            // filled.
            build = [state] {
                return new PluginsPage(PluginHostServices::forApp(*state), PluginRegistryServiceV1::instance());
            };
            break;
        }
        // Started and not awaited, so opening a subpage returns to the caller at once.
        // openProxyPanel below hands its task back instead.
        startGuarded(openStacked(std::move(build)));
    };
    // Read once here; the struct keeps this answer for its whole life.
    s.tvMode = DeviceType::isTv();
    s.tvRemote = &TvRemoteService::instance();
    s.builtInProxy = &BuiltInProxyService::instance();
    s.openProxyPanel = [](QUrl address) { return openStacked([address] { return new TvProxyPanelPage(address); }); };
    return s;
}

SettingsPageController::SettingsPageController(SettingsPageServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

// The TV layout has no blur, whatever the stored setting says.
bool SettingsPageController::blur() const { return !tvLayout() && appState().settings().enableBlurEffects; }

// Takes 45% of the window within fixed limits: 400 gives 180, while windows below about 311 get
// 140 and those above about 578 get 260.
double SettingsPageController::dropdownWidth(double windowWidth) { return std::clamp(windowWidth * 0.45, 140.0, 260.0); }

// ---- Sliders

std::optional<double> SettingsPageController::pending(SettingsSlider slider) const { return m_pending[int(slider)]; }

// The enum's integer value is the index, so m_pending needs a slot for each slider. An empty value
// ends the drag, and the rows fall back to the stored setting.
void SettingsPageController::setPending(SettingsSlider slider, std::optional<double> value)
{
    m_pending[int(slider)] = value;
    emit changed();
}

// A pending value wins over the stored one, and the result is clamped either way, so a stored
// opacity of 1.4 shows as 1. The slider, its labels and the buffer split text can therefore rely
// on the range.
double SettingsPageController::shownValue(SettingsSlider slider) const
{
    const AppSettings &s = appState().settings();
    const std::optional<double> p = pending(slider);
    switch (slider) {
    case SettingsSlider::UiScale:
        return clampD(p.value_or(s.uiScaleFactor), 0.25, 2.0);
    case SettingsSlider::BackgroundOpacity:
        return clampD(p.value_or(s.desktopBackgroundOpacity), 0, 1);
    case SettingsSlider::BackgroundBlur:
        return clampD(p.value_or(s.desktopBackgroundBlurSigma), 0, 30);
    case SettingsSlider::MarkPlayedThreshold:
        // Rounded first and clamped second, as in release, so the number shown during a drag is
        // the one that gets stored: 82.6 shows and saves as 83.
        return std::clamp(roundInt(p.value_or(s.markPlayedThresholdPercent)), 75, 100);
    case SettingsSlider::CacheSize:
        return std::clamp(roundInt(p.value_or(s.mpvCacheSizeMb)), 200, 2048);
    case SettingsSlider::BackRatio:
        return clampD(p.value_or(s.playbackBufferBackRatio), 0, 0.3);
    }
    return 0;
}

// Writes nothing to the settings, so a drag with many steps leads to a single write, at the
// release. The raw value is kept; shownValue does the clamping.
void SettingsPageController::drag(SettingsSlider slider, double value)
{
    // A slider that reports no number keeps what it showed.
    if (!std::isfinite(value))
        return;
    setPending(slider, value);
}

void SettingsPageController::release(SettingsSlider slider, double value)
{
    if (!std::isfinite(value)) {
        // A release without a usable number abandons the drag, and the slider returns to the
        // stored value.
        setPending(slider, std::nullopt);
        return;
    }
    // Cleared before the write, since a pending value left behind would go on hiding the stored
    // one. The changed() sent from here still finds the old setting; the new one shows once the
    // setter has stored it.
    setPending(slider, std::nullopt);
    AppState &state = appState();
    switch (slider) {
    case SettingsSlider::UiScale:
        startGuarded(state.appearanceSettings().setUiScaleFactor(value));
        break;
    case SettingsSlider::BackgroundOpacity:
        startGuarded(state.appearanceSettings().setDesktopBackgroundOpacity(value));
        break;
    case SettingsSlider::BackgroundBlur:
        startGuarded(state.appearanceSettings().setDesktopBackgroundBlurSigma(value));
        break;
    case SettingsSlider::MarkPlayedThreshold:
        // The threshold and the cache size are whole numbers, rounded and clamped with the same
        // limits as in shownValue; change both places together. The other sliders pass their value
        // on as it comes.
        startGuarded(state.playbackSettings().setMarkPlayedThresholdPercent(std::clamp(roundInt(value), 75, 100)));
        break;
    case SettingsSlider::CacheSize:
        startGuarded(state.playbackSettings().setMpvCacheSizeMb(std::clamp(roundInt(value), 200, 2048)));
        break;
    case SettingsSlider::BackRatio:
        startGuarded(state.playbackSettings().setPlaybackBufferBackRatio(value));
        break;
    }
}

// The defaults tested here are those reset() goes back to, so the two methods must be kept in
// step.
bool SettingsPageController::resetEnabled(SettingsSlider slider) const
{
    const AppSettings &s = appState().settings();
    const bool hasPending = pending(slider).has_value();
    switch (slider) {
    case SettingsSlider::UiScale:
        // Looks at the stored factor alone, so a drag in progress does not enable the button.
        return s.uiScaleFactor != 1.0;
    case SettingsSlider::BackgroundOpacity:
        // The tolerance lets a stored 0.9995 count as the default of 1. A pending value enables
        // the reset even then, because there is a drag to discard.
        return std::abs(s.desktopBackgroundOpacity - 1.0) >= 0.001 || hasPending;
    case SettingsSlider::BackgroundBlur:
        return std::abs(s.desktopBackgroundBlurSigma) >= 0.001 || hasPending;
    case SettingsSlider::MarkPlayedThreshold:
        // shownValue is already a rounded whole number here, so the exact comparison with 90
        // holds. hasPending still matters when the drag happens to stand on 90.
        return shownValue(slider) != 90 || hasPending;
    case SettingsSlider::CacheSize:
        // The cache size has no reset, and reset() does nothing for it.
        return false;
    case SettingsSlider::BackRatio:
        // Under another preset there is something to undo whatever the ratio is, because a reset
        // also goes back to SeekFast.
        if (s.playbackBufferPreset != PlaybackBufferPreset::SeekFast)
            return true;
        return std::abs(s.playbackBufferBackRatio - 0.05) >= 0.00001 || pending(SettingsSlider::BackRatio);
    }
    return false;
}

void SettingsPageController::reset(SettingsSlider slider)
{
    AppState &state = appState();
    switch (slider) {
    case SettingsSlider::UiScale:
        startGuarded(state.appearanceSettings().setUiScaleFactor(1.0));
        return;
    case SettingsSlider::BackgroundOpacity:
        // Without this a leftover drag value would cover the restored default in shownValue.
        setPending(slider, std::nullopt);
        startGuarded(state.appearanceSettings().setDesktopBackgroundOpacity(1.0));
        return;
    case SettingsSlider::BackgroundBlur:
        setPending(slider, std::nullopt);
        startGuarded(state.appearanceSettings().setDesktopBackgroundBlurSigma(0));
        return;
    case SettingsSlider::MarkPlayedThreshold:
        setPending(slider, std::nullopt);
        startGuarded(state.playbackSettings().setMarkPlayedThresholdPercent(90));
        return;
    case SettingsSlider::CacheSize:
        return;
    case SettingsSlider::BackRatio:
        // The reset goes through the preset and writes no ratio itself.
        startGuarded(state.playbackSettings().setPlaybackBufferPreset(PlaybackBufferPreset::SeekFast));
        setPending(slider, std::nullopt);
        return;
    }
}

// ---- Appearance

ThemeMode SettingsPageController::shownTheme(bool darkNow) const
{
    const ThemeMode stored = appState().settings().themeMode;
    // The system choice is resolved to the look in effect, so the result is never System; darkNow
    // must be the caller's current reading.
    if (stored == ThemeMode::System)
        return darkNow ? ThemeMode::Dark : ThemeMode::Light;
    return stored;
}

void SettingsPageController::chooseTheme(ThemeMode mode, bool darkNow)
{
    // Compared with the look, not the stored mode: with System stored and a dark desktop, choosing
    // Dark writes nothing and the app keeps following the system, while choosing Light stores
    // Light. Choosing System always passes this test.
    if (mode == shownTheme(darkNow))
        return;
    startGuarded(appState().appearanceSettings().setThemeMode(mode));
}

bool SettingsPageController::hasBackgroundImage() const
{
    // A value of blanks alone counts as no image, in step with the subtitle below.
    return !appState().settings().desktopBackgroundImage.trimmed().isEmpty();
}

QString SettingsPageController::backgroundImageSubtitle() const
{
    const QString image = appState().settings().desktopBackgroundImage.trimmed();
    return image.isEmpty() ? u"未设置"_qs : image;
}

QCoro::Task<> SettingsPageController::editDesktopBackgroundImage()
{
    // The controller can be destroyed while the dialog is open, so self is tested before the first
    // use of a member after the wait.
    QPointer<SettingsPageController> self(this);
    const std::optional<QString> answer =
        co_await m_services.dialogs->editBackgroundImage(appState().settings().desktopBackgroundImage);
    // No answer leaves the setting alone. An empty text is still an answer and goes to the setter.
    if (!self || !answer)
        co_return;
    co_await appState().appearanceSettings().setDesktopBackgroundImage(*answer);
}

// ---- Playback

int SettingsPageController::backRatioPercent() const
{
    // Both inputs come from shownValue, so the percentage follows a drag of either slider before
    // it is released.
    const auto split = PlaybackBufferSplit::from(int(shownValue(SettingsSlider::CacheSize)),
                                                 shownValue(SettingsSlider::BackRatio));
    return roundInt(split.backRatio * 100);
}

QString SettingsPageController::bufferSplitText() const
{
    const auto split = PlaybackBufferSplit::from(int(shownValue(SettingsSlider::CacheSize)),
                                                 shownValue(SettingsSlider::BackRatio));
    // The forward share is taken as the remainder so the two always add up to 100. A back ratio of
    // 0.125 gives 13 and 87, where rounding each alone would give 13 and 88.
    const int percent = roundInt(split.backRatio * 100);
    return u"回退：%1MB（%2%）  前向：%3MB（%4%）"_qs.arg(split.backMb())
        .arg(percent)
        .arg(split.forwardMb())
        .arg(100 - percent);
}

void SettingsPageController::chooseBufferPreset(PlaybackBufferPreset preset)
{
    // A pending ratio would otherwise keep hiding the one that belongs to the new preset.
    setPending(SettingsSlider::BackRatio, std::nullopt);
    startGuarded(appState().playbackSettings().setPlaybackBufferPreset(preset));
}

QString SettingsPageController::playbackProxySubtitle() const
{
    const AppSettings &s = appState().settings();
    // In system mode a stored custom address is not shown, even though it may still be there.
    if (s.playbackProxyMode == PlaybackProxyMode::System)
        return u"系统代理"_qs;
    const QString url = s.playbackProxyUrl.trimmed();
    return u"自定义："_qs + (url.isEmpty() ? u"未填写"_qs : url);
}

namespace {
const QStringList proxyTypes{u"http"_qs, u"https"_qs, u"socks5"_qs, u"socks4"_qs};

// The -1 is what QUrl uses for a missing port; callers reject it, so the socks types need a port
// written out.
int defaultPortOf(const QString &scheme)
{
    if (scheme == u"http")
        return 80;
    if (scheme == u"https")
        return 443;
    return -1;
}
} // namespace

// Turns the stored URL into the dialog's fields. A socks5 URL with host box and port 1080 gives
// type socks5 and address box:1080; an http URL without a port gives box:80. When host or port is
// missing, the mode is kept and the other fields stay at the draft's defaults.
PlaybackProxyDraft SettingsPageController::proxyDraftFor(PlaybackProxyMode mode, const QString &storedUrl)
{
    PlaybackProxyDraft draft;
    draft.mode = mode;
    const QUrl url(storedUrl.trimmed());
    const QString scheme = url.scheme().trimmed().toLower();
    const int port = url.port(defaultPortOf(scheme));
    if (url.isValid() && !url.host().trimmed().isEmpty() && port > 0) {
        // An unlisted scheme with a usable host and port still fills in the address; just the type
        // stays at its default.
        if (proxyTypes.contains(scheme))
            draft.type = scheme;
        draft.address = url.host() + u':' + QString::number(port);
    }
    return draft;
}

// The way back from proxyDraftFor: gives the URL to store, or nothing when the address has no host
// or no port from 1 to 65535.
std::optional<QString> SettingsPageController::proxyUrlOf(const PlaybackProxyDraft &draft)
{
    QString text = draft.address.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Without a scheme, QUrl could read the host in box:1080 as one. The placeholder has no
    // default port, so box alone is refused, while box typed with an http prefix passes with port
    // 80.
    if (!text.contains(u"://"))
        text.prepend(u"proxy://"_qs);
    const QUrl url(text, QUrl::StrictMode);
    const QString host = url.isValid() ? url.host().trimmed() : QString();
    // The default port follows the scheme typed into the address, not the type chosen in the
    // draft.
    const int port = url.isValid() ? url.port(defaultPortOf(url.scheme().toLower())) : -1;
    if (host.isEmpty() || port < 1 || port > 65535)
        return std::nullopt;
    // Built anew from type, host and port, so a typed scheme, user name, path or query is not
    // carried over. Type socks5 with address box:1080 yields a socks5 URL for that host and port.
    QUrl out;
    out.setScheme(draft.type.trimmed().toLower());
    out.setHost(host);
    out.setPort(port);
    return out.toString();
}

QCoro::Task<> SettingsPageController::editPlaybackProxy()
{
    const AppSettings &s = appState().settings();
    // The callback captures the state and not this, so it does not depend on the controller while
    // the dialog is open. It is itself a coroutine that reads the capture from its closure, so the
    // closure must live until the callback has finished.
    AppState *state = &appState();
    co_await m_services.dialogs->editPlaybackProxy(
        proxyDraftFor(s.playbackProxyMode, s.playbackProxyUrl), [state](PlaybackProxyDraft &draft) -> QCoro::Task<bool> {
            // System mode skips the address check and leaves the stored URL as it is, so it is
            // there when custom mode is edited again.
            if (draft.mode == PlaybackProxyMode::System) {
                co_await state->playbackSettings().setPlaybackProxyMode(PlaybackProxyMode::System);
                co_return true;
            }
            const std::optional<QString> url = proxyUrlOf(draft);
            if (!url) {
                // draft is a reference, so the error text reaches the dialog's copy; false says
                // that nothing was saved.
                draft.error = invalidProxyText.toString();
                co_return false;
            }
            // The URL goes first: if this write throws, the mode is not switched to custom with
            // the old address.
            co_await state->playbackSettings().setPlaybackProxyUrl(*url);
            co_await state->playbackSettings().setPlaybackProxyMode(PlaybackProxyMode::Custom);
            co_return true;
        });
}

QString SettingsPageController::externalMpvSubtitle() const
{
    const QString path = appState().settings().externalMpvPath;
    return path.trimmed().isEmpty() ? u"未设置：将尝试调用系统 mpv（PATH 或同目录）"_qs : path;
}

QCoro::Task<> SettingsPageController::pickExternalMpv()
{
    QPointer<SettingsPageController> self(this);
    const QString path = co_await m_services.dialogs->openFileName(u"选择 mpv 可执行文件"_qs, {});
    // An empty path keeps the stored one, so picking a file cannot clear the setting.
    if (!self || path.trimmed().isEmpty())
        co_return;
    co_await appState().playbackSettings().setExternalMpvPath(path);
}

namespace {
// Puts a stored language that is not among the fixed entries in front of them, so the list has an
// entry for the current value. A stored fre adds one item at the top; jpn adds none.
QList<LangEntry> langItems(const QString &current, const QList<LangEntry> &fixed)
{
    QList<LangEntry> items;
    const bool known = std::any_of(fixed.begin(), fixed.end(), [&](const LangEntry &e) { return e.value == current; });
    if (!current.trimmed().isEmpty() && !known)
        items.append({current, u"自定义："_qs + current});
    items.append(fixed);
    return items;
}
} // namespace

QList<LangEntry> SettingsPageController::audioLangItems(const QString &current)
{
    // The empty value stands for the default. The last entry holds a marker, not a language, which
    // chooseAudioLang exchanges for the user's answer.
    return langItems(current, {{QString(), u"默认"_qs},
                               {u"chi"_qs, u"中文"_qs},
                               {u"jpn"_qs, u"日语"_qs},
                               {u"eng"_qs, u"英语"_qs},
                               {customLangValue.toString(), u"自定义…"_qs}});
}

QList<LangEntry> SettingsPageController::subtitleLangItems(const QString &current)
{
    // Unlike audio, subtitles can be turned off; off is stored in the same setting as the language
    // codes.
    return langItems(current, {{QString(), u"默认"_qs},
                               {u"off"_qs, u"关闭"_qs},
                               {u"chi"_qs, u"中文"_qs},
                               {u"jpn"_qs, u"日语"_qs},
                               {u"eng"_qs, u"英语"_qs},
                               {customLangValue.toString(), u"自定义…"_qs}});
}

QCoro::Task<> SettingsPageController::chooseAudioLang(QString value)
{
    QPointer<SettingsPageController> self(this);
    // The other entries skip the dialog and are written as they are. For the marker, a dismissed
    // dialog ends the coroutine without a write.
    if (value == customLangValue) {
        const auto answer =
            co_await m_services.dialogs->askCustomLang(appState().settings().preferredAudioLang, u"自定义音轨语言"_qs);
        if (!self || !answer)
            co_return;
        value = *answer;
    }
    co_await appState().playbackSettings().setPreferredAudioLang(value);
}

QCoro::Task<> SettingsPageController::chooseSubtitleLang(QString value)
{
    QPointer<SettingsPageController> self(this);
    if (value == customLangValue) {
        const auto answer = co_await m_services.dialogs->askCustomLang(appState().settings().preferredSubtitleLang,
                                                                       u"自定义字幕语言"_qs);
        if (!self || !answer)
            co_return;
        value = *answer;
    }
    co_await appState().playbackSettings().setPreferredSubtitleLang(value);
}

QString SettingsPageController::danmakuSubtitle() const
{
    const AppSettings &s = appState().settings();
    if (s.danmakuLoadMode != DanmakuLoadMode::Online)
        return u"本地弹幕"_qs;
    // Of several configured sources, the first alone is shown.
    return u"在线："_qs + (s.danmakuApiUrls.isEmpty() ? u"未配置弹幕源"_qs : s.danmakuApiUrls.first());
}

// ---- App section

QCoro::Task<> SettingsPageController::setUnlimitedStreamCache(bool on)
{
    QPointer<SettingsPageController> self(this);
    // Only turning the cache limit off needs a confirmation; going back to a limited cache is
    // written at once.
    if (on) {
        const bool confirmed = co_await m_services.dialogs->confirmUnlimitedStreamCache();
        if (!self || !confirmed) {
            if (self)
                emit changed(); // the switch goes back to off
            co_return;
        }
    }
    co_await appState().playbackSettings().setUnlimitedStreamCache(on);
}

QCoro::Task<> SettingsPageController::clearStreamCache()
{
    QPointer<SettingsPageController> self(this);
    const bool ok = co_await m_services.dialogs->confirm(
        u"清理视频流缓存"_qs, u"将删除已缓存的视频流数据，下次播放时会重新缓存。"_qs, u"取消"_qs, u"清理"_qs);
    if (!self || !ok)
        co_return;
    // Kept until after the check below, because the controller may disappear while the cache is
    // being cleared and the message needs it on success and failure alike.
    std::exception_ptr failure;
    try {
        co_await StreamCache::clear();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    snack(failure ? u"清理失败："_qs + shownFailureText(failure, FailureLanguage::zh, u"settings") : u"已清理视频流缓存"_qs);
}

QCoro::Task<> SettingsPageController::clearCoverCache()
{
    QPointer<SettingsPageController> self(this);
    const bool ok = co_await m_services.dialogs->confirm(
        u"清理封面缓存"_qs, u"将删除已缓存的封面/随机推荐图片，下次展示时会重新下载。"_qs, u"取消"_qs, u"清理"_qs);
    if (!self || !ok)
        co_return;
    try {
        // A missing cover cache is skipped, and the pixmap cache is still emptied.
        if (m_services.coverCache)
            m_services.coverCache->emptyCache();
        // This is Qt's cache for the whole process, so pixmaps that are not covers go too.
        QPixmapCache::clear();
        // Measures again so the row shows the new size. That method handles its own errors, so a
        // failed measurement does not turn into a failed cleanup here.
        startGuarded(refreshCoverCacheSize());
    } catch (...) {
        snack(u"清理失败："_qs + shownFailureText(std::current_exception(), FailureLanguage::zh, u"settings"));
        co_return;
    }
    snack(u"已清理封面缓存"_qs);
}

QCoro::Task<> SettingsPageController::refreshCoverCacheSize()
{
    if (!m_services.coverCache)
        co_return;
    try {
        // If this throws, changed() is skipped along with the assignment.
        m_coverCacheSize = m_services.coverCache->totalSizeBytes();
        emit changed();
    } catch (...) {
        // The size keeps its previous value.
    }
}

// An unknown size reads --MB, to tell it from an empty cache. One MB is 1048576 bytes: 500000
// bytes show as 0MB, 5767168 as 5.5MB and 157286400 as 150MB.
QString SettingsPageController::formatMb(std::optional<qint64> bytes)
{
    if (!bytes)
        return u"--MB"_qs;
    const double mb = double(*bytes) / 1048576.0;
    if (mb < 1)
        return u"0MB"_qs;
    return (mb < 10 ? QString::number(mb, 'f', 1) : QString::number(mb, 'f', 0)) + u"MB"_qs;
}

QString SettingsPageController::aboutSubtitle() const
{
    const AppConfig &config = AppConfig::current();
    return config.displayName() + u" (" + config.repoUrl() + u')';
}

void SettingsPageController::openAbout()
{
    // A missing launcher counts as a failure to open, so the user gets the message in that case
    // too.
    const bool opened = m_services.urlLauncher && m_services.urlLauncher->openUrl(QUrl(AppConfig::current().repoUrl()));
    if (!opened)
        snack(u"无法打开链接，请检查系统浏览器/网络设置"_qs);
}

void SettingsPageController::open(SettingsSubpage page)
{
    if (m_services.openPage)
        m_services.openPage(page);
}

// ---- Update check and version

QString SettingsPageController::checkSubtitle() const
{
    // Empty until loadPackageInfo has delivered a version, and the subtitle stays empty with it.
    const QString version = m_versionText.trimmed();
    return version.isEmpty() ? QString() : u"当前版本："_qs + version;
}

QCoro::Task<> SettingsPageController::loadPackageInfo()
{
    if (!m_services.packageInfo)
        co_return;
    QPointer<SettingsPageController> self(this);
    try {
        const PackageInfo info = co_await m_services.packageInfo();
        // Tested before the version text is written, since the object may have gone during the
        // wait.
        if (!self)
            co_return;
        m_versionText = AppUpdateService::packageVersionFull(info);
        emit changed();
    } catch (...) {
        // The version text stays empty.
    }
}

QCoro::Task<> SettingsPageController::checkUpdates()
{
    // One manual check at a time; a second request during a running one is ignored.
    if (m_updateBusy)
        co_return;
    QPointer<SettingsPageController> self(this);
    m_updateBusy = true;
    emit changed();
    std::exception_ptr failure;
    try {
        co_await AppUpdateFlow::manualCheck(m_updateUi, appState(), m_services.updateEnv);
    } catch (...) {
        // Caught so that the code below still runs: an exception leaving here would keep
        // m_updateBusy set and block later checks.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        snack(u"检查更新失败："_qs + shownFailureText(failure, FailureLanguage::zh, u"settings"));
    m_updateBusy = false;
    emit changed();
}

QCoro::Task<> SettingsPageController::setAutoUpdate(bool on)
{
    QPointer<SettingsPageController> self(this);
    // The setting is saved before a check starts, and if saving throws, no check follows.
    co_await appState().appearanceSettings().setAutoUpdateEnabled(on);
    // Turning the option on starts a check right away without waiting for it; turning it off
    // starts nothing. self is tested before appState() is reached through this object.
    if (on && self)
        startGuarded(AppUpdateFlow::maybeAutoCheck(m_updateUi, appState(), true, m_services.updateEnv));
}

} // namespace tavimo
