#pragma once

#include "app/pages/settings/settings_dialogs.h"
#include "app/package_info.h"
#include "app/services/update/app_update_environment.h"
#include "app/services/update/app_update_flow_ui.h"
#include "core/clock.h"
#include "state/backup_import_result.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace tavimo {

class AppState;
class AppUpdateFlowUi;
class BuiltInProxyService;
class TvRemoteService;
class CoverCacheManager;
class UrlLauncher;

// The pages the settings page opens over itself.
enum class SettingsSubpage { Danmaku, Interaction, Plugins };

// What the settings page is given from outside. Tests hand in a recording launcher, a manual
// clock, a cache in a temporary folder and a loopback releases API. The page sets `dialogs` to
// its own dialogs over its window; nothing else answers them.
struct SettingsPageServices
{
    AppState *appState = nullptr;
    SettingsDialogs *dialogs = nullptr;
    UrlLauncher *urlLauncher = nullptr;
    Clock *clock = &Clock::system();
    CoverCacheManager *coverCache = nullptr;
    std::function<QCoro::Task<PackageInfo>()> packageInfo;
    AppUpdateEnvironment updateEnv;
    std::function<void(SettingsSubpage)> openPage;
    // The TV layout (never on this platform; tests force it). Its rows ask through dialogs over
    // the page's window and drive the two services.
    bool tvMode = false;
    TvRemoteService *tvRemote = nullptr;
    BuiltInProxyService *builtInProxy = nullptr;
    std::function<QCoro::Task<>(QUrl)> openProxyPanel;

    // The application's own: system clock and browser, the shared cover cache, the build's
    // package values and update environment, and pages pushed on the root navigator.
    static SettingsPageServices forApp(AppState &appState);
};

// The sliders of the page that keep a pending value while dragged.
enum class SettingsSlider { UiScale, BackgroundOpacity, BackgroundBlur, MarkPlayedThreshold, CacheSize, BackRatio };

// One entry of a language dropdown.
struct LangEntry
{
    QString value;
    QString label;
    bool operator==(const LangEntry &) const = default;
};

// The rules of the main settings page: what each row shows, what a change stores and every
// dialog flow. The view renders it, forwards user actions and shows the snack bars it asks for.
// The controller lives as long as the page, so "the page is still shown" is its own survival.
class SettingsPageController : public QObject
{
    Q_OBJECT
public:
    static constexpr double maxBodyWidth = 980;
    static constexpr QStringView customLangValue = u"__custom__";
    static constexpr QStringView invalidProxyText = u"请输入正确的 IP:端口";

    explicit SettingsPageController(SettingsPageServices services, QObject *parent = nullptr);

    AppState &appState() const { return *m_services.appState; }
    const SettingsPageServices &services() const { return m_services; }
    void setUpdateUi(AppUpdateFlowUi *ui) { m_updateUi = ui; }

    // Layout flags of this platform.
    bool tvLayout() const { return m_services.tvMode; }
    static constexpr bool desktopLayout = true;
    static constexpr bool twoModeTheme = true;
    bool blur() const;
    // 0.45 of the window, kept within 140 to 260.
    static double dropdownWidth(double windowWidth);

    // ---- Sliders: a drag keeps a pending value, the release stores; a NaN changes nothing.
    std::optional<double> pending(SettingsSlider slider) const;
    double shownValue(SettingsSlider slider) const;
    void drag(SettingsSlider slider, double value);
    void release(SettingsSlider slider, double value);
    bool resetEnabled(SettingsSlider slider) const;
    void reset(SettingsSlider slider);

    // ---- Appearance
    // The selected segment: "system" shows the brightness the theme shows now.
    ThemeMode shownTheme(bool darkNow) const;
    void chooseTheme(ThemeMode mode, bool darkNow);
    QString backgroundImageSubtitle() const;
    bool hasBackgroundImage() const;
    QCoro::Task<> editDesktopBackgroundImage();

    // ---- Playback
    // "回退：25MB（5%）  前向：475MB（95%）" for the shown total and ratio.
    QString bufferSplitText() const;
    int backRatioPercent() const;
    void chooseBufferPreset(PlaybackBufferPreset preset);
    QString playbackProxySubtitle() const;
    static PlaybackProxyDraft proxyDraftFor(PlaybackProxyMode mode, const QString &storedUrl);
    // The URL of a custom draft, or none when host or port is missing or out of range.
    static std::optional<QString> proxyUrlOf(const PlaybackProxyDraft &draft);
    QCoro::Task<> editPlaybackProxy();
    QString externalMpvSubtitle() const;
    QCoro::Task<> pickExternalMpv();
    static QList<LangEntry> audioLangItems(const QString &current);
    static QList<LangEntry> subtitleLangItems(const QString &current);
    QCoro::Task<> chooseAudioLang(QString value);
    QCoro::Task<> chooseSubtitleLang(QString value);
    QString danmakuSubtitle() const;

    // ---- App section
    QCoro::Task<> setUnlimitedStreamCache(bool on);
    QCoro::Task<> clearStreamCache();
    QCoro::Task<> clearCoverCache();
    QCoro::Task<> refreshCoverCacheSize();
    std::optional<qint64> coverCacheSize() const { return m_coverCacheSize; }
    static QString formatMb(std::optional<qint64> bytes);
    QString aboutSubtitle() const;
    void openAbout();
    void open(SettingsSubpage page);

    // ---- Update check and version
    const QString &versionText() const { return m_versionText; }
    QString checkSubtitle() const;
    bool updateBusy() const { return m_updateBusy; }
    QCoro::Task<> loadPackageInfo();
    QCoro::Task<> checkUpdates();
    QCoro::Task<> setAutoUpdate(bool on);

    // ---- Backup and migration
    static QString backupFileName(const QDateTime &at);
    static QString diagnosticsFileName(const QDateTime &at);
    // The path with `suffix` appended unless it already ends (ignoring case) with one of `kept`.
    static QString withSuffix(const QString &path, const QStringList &kept, const QString &suffix);
    static std::optional<qint64> peekBackupVersion(const QString &text);
    // Empty when the passphrase is acceptable; else the dialog's error text.
    static QString passphraseError(const QString &first, const QString &second, bool confirm);
    QCoro::Task<> exportPlainBackup();
    QCoro::Task<> exportEncryptedBackup();
    QCoro::Task<> importBackup();
    QCoro::Task<> importBackupFromFile();
    QCoro::Task<> importBackupFromText();
    QCoro::Task<> importBackupRaw(QString text);
    QCoro::Task<> openServerTextImport();

    // ---- Diagnostics
    QCoro::Task<> exportDiagnosticsLog();

signals:
    // Pending values, the cover cache size, the version text or the busy flag changed.
    void changed();
    void snackRequested(const QString &text);

private:
    template<typename T>
    QCoro::Task<T> runWithBlockingDialog(QCoro::Task<T> action, QString message, QString title);
    QCoro::Task<std::optional<BackupServerLogins>> collectServerLogins();
    // Copies or saves; false when the user cancelled the save dialog.
    QCoro::Task<> deliverText(QString text, BackupIoAction action, QString saveTitle, QStringList extensions,
                              QString suffix, QString suggestedName, QString copiedText, QString savedText);
    QCoro::Task<> offerHeldBackSettings(BackupImportResult result);
    void snack(const QString &text) { emit snackRequested(text); }
    void setPending(SettingsSlider slider, std::optional<double> value);

    SettingsPageServices m_services;
    QPointer<AppUpdateFlowUi> m_updateUi;
    std::optional<double> m_pending[6];
    std::optional<qint64> m_coverCacheSize;
    QString m_versionText;
    bool m_updateBusy = false;
};

} // namespace tavimo
