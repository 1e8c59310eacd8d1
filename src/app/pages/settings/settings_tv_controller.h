#pragma once

#include "app/pages/settings/settings_tv_dialogs.h"
#include "prefs/preferences.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

namespace tavimo {

class AppState;
struct AppSettings;
class BuiltInProxyService;
class TvRemoteService;

// What stands at the end of a TV row.
enum class TvRowControl { None, Switch, Button, IconButton };

// One row of the TV section as it is shown now. Rows 3 and 10 are bare rules.
struct SettingsTvRow
{
    int number = 0;
    QString title;
    QString subtitle;
    TvRowControl control = TvRowControl::None;
    // The button's text, or the icon button's tooltip.
    QString controlText;
    bool on = false;
    bool shown = true;
    bool enabled = true;
    bool ruleOnly = false;
    bool ruleAbove = false;
    bool tappable = false;
    bool focusFrame = true;
};

// The TV background sliders, which keep a pending value while dragged.
enum class TvBackgroundSlider { Opacity, Blur };

// What the TV rows are given from outside. Tests hand in their own service instances, a scripted
// dialog driver and a recording page push.
struct SettingsTvServices
{
    AppState *appState = nullptr;
    SettingsTvDialogs *dialogs = nullptr;
    TvRemoteService *remote = nullptr;
    BuiltInProxyService *proxy = nullptr;
    // Pushes the proxy panel page for the address; completes when it is popped.
    std::function<QCoro::Task<>(QUrl)> openPanelPage;
    std::function<void(const QString &)> copyText;
};

// The TV section of the settings page, its background rows and the TMDB key: the page's TV state,
// the rows' texts and the operations behind them. The controller lives as long as the page, so
// "the page is still shown" is its own survival.
class SettingsTvController : public QObject
{
    Q_OBJECT
public:
    static constexpr QStringView panelAddress = u"http://127.0.0.1:9090/ui/";

    explicit SettingsTvController(SettingsTvServices services, QObject *parent = nullptr);

    const AppSettings &appSettings() const;

    // ---- Page TV state
    bool remoteBusy() const { return m_remoteBusy; }
    bool proxyBusy() const { return m_proxyBusy; }
    const QString &subscriptionUrl() const { return m_subscriptionUrl; }
    bool excludeHighMultiplierNodes() const { return m_excludeHighMultiplier; }
    const QStringList &mediaServerLines() const { return m_mediaServerLines; }
    const QString &deviceAbi() const { return m_deviceAbi; }

    // ---- The section's rows, 1 to 14, and what a tap or the trailing control does.
    QList<SettingsTvRow> rows() const;
    QString remoteSubtitle() const;
    QString tmdbSubtitle() const;
    void activate(int rowNumber);
    void toggle(int rowNumber, bool on);

    // The corner radius of a TV focus frame at the interface scale.
    static double focusRadius(double uiScale);

    // ---- Remote control
    QCoro::Task<> setTvRemoteEnabled(bool on);
    QCoro::Task<> showTvRemoteQrDialog();

    // ---- Built-in proxy
    QCoro::Task<> setTvBuiltInProxyEnabled(bool on);
    QCoro::Task<> editTvProxySubscriptionUrl();
    QCoro::Task<> setTvProxyExcludeHighMultiplierNodes(bool on);
    QCoro::Task<> editTvProxyMediaServerLines();
    QCoro::Task<> openBuiltInProxyPanel();
    QCoro::Task<> showBuiltInProxyDiagnostics();
    QCoro::Task<> importMihomoBinary();
    static QString mediaServerLinesSubtitle(const QStringList &lines);
    static QString mediaServerLinesPreview(const QStringList &lines);

    // ---- TMDB key
    static QString maskApiKeyForDisplay(const QString &key);
    QCoro::Task<> editTmdbApiKey();

    // ---- TV background rows
    static QList<TvBackgroundColorPreset> colorPresets();
    static QString colorText(qint64 argb); // "#FF0B0B0B"
    QCoro::Task<> chooseTvBackgroundMode(TvBackgroundMode mode);
    QCoro::Task<> pickTvBackgroundColor();
    QCoro::Task<> editTvBackgroundImage();
    QCoro::Task<> editTvBackgroundRandomApi();
    QCoro::Task<> nextTvBackgroundImage();
    QString tvBackgroundImageSubtitle() const;
    QString tvBackgroundRandomApiSubtitle() const;
    std::optional<double> pending(TvBackgroundSlider slider) const;
    double shownValue(TvBackgroundSlider slider) const;
    void drag(TvBackgroundSlider slider, double value);
    QCoro::Task<> release(TvBackgroundSlider slider, double value);
    bool resetEnabled(TvBackgroundSlider slider) const;
    QCoro::Task<> reset(TvBackgroundSlider slider);

signals:
    // Busy flags, the page's copies or pending values changed, or a service notified.
    void changed();
    void snackRequested(const QString &text);

private:
    // Runs `body` under the proxy busy flag: a second call returns at once, failures end as the
    // snack bar `failurePrefix` + text, and the flag is cleared while the page is still shown.
    QCoro::Task<> underProxyBusy(std::function<QCoro::Task<>()> body, QString failurePrefix);
    void setProxyBusy(bool busy);
    bool proxyRunning() const;

    SettingsTvServices m_services;
    bool m_remoteBusy = false;
    bool m_proxyBusy = false;
    QString m_subscriptionUrl;
    bool m_excludeHighMultiplier = true;
    QStringList m_mediaServerLines;
    QString m_deviceAbi;
    std::optional<double> m_pendingOpacity;
    std::optional<double> m_pendingBlur;
};

} // namespace tavimo
