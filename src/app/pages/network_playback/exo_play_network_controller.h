#pragma once

#include "app/pages/local_playback/platform_video_player.h"
#include "app/pages/network_playback/network_danmaku_controller.h"
#include "app/pages/network_playback/play_network_page_args.h"
#include "app/pages/network_playback/tv_bars_controller.h"
#include "state/server_access.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QObject>

#include <chrono>
#include <optional>

namespace tavimo {

class AppState;

// The network playback page on the platform video player. This platform has no such player, so
// every open fails; the page still offers its danmaku and version sheets and the way back to the
// mpv core.
class ExoPlayNetworkController : public QObject
{
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;
    static constexpr QStringView unsupportedText = u"Exo 内核仅支持 Android";
    static constexpr QStringView notSupportedPrefix = u"Exo 内核暂不支持：";
    static constexpr QStringView hwdecFeature = u"软/硬解切换";
    static constexpr QStringView noVersionsText = u"无法获取版本列表";
    static constexpr int tvPanelCount = 5;

    enum class OrientationMode { Auto, Landscape, Portrait };

    struct Options
    {
        PlatformVideoPlayer::Factory playerFactory = PlatformVideoPlayer::unavailableFactory();
        // Defaults of the danmaku sheet's dialogs may be replaced (tests).
        NetworkDanmakuController::Hooks danmakuDialogs;
    };

    ExoPlayNetworkController(AppState &appState, PlayNetworkPageArgs args, Options options,
                             QObject *parent = nullptr);
    ~ExoPlayNetworkController() override;

    // Set-up: the series' remembered stream indexes, then the first open.
    void start();
    QCoro::Task<> open();
    void showNotSupported(const QString &feature);
    // Leaves for the mpv page with this page's item, position, version and stream indexes.
    QCoro::Task<> switchCore();
    // The version sheet's list: the kept one, else the server's (asked once), else empty.
    QCoro::Task<QJsonArray> versionList();
    // The sheet's answer: remembers it for the series and reopens on that version.
    QCoro::Task<> chooseVersion(QString answer);
    QString currentVersionId() const;
    void cycleOrientationMode();
    static QString orientationText(OrientationMode mode);

    // The TV bottom panels; on this platform no bar is drawn, so only the index changes.
    TvBarsController &tvBars() { return *m_tvBars; }
    // The stop sequence, once per open; the page's leaving.
    QCoro::Task<> reportStopped();
    void dispose();

    const PlayNetworkPageArgs &args() const { return m_args; }
    bool remoteKeysActive() const;
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    Micros lastPosition() const { return m_lastPosition; }
    const std::optional<QString> &selectedMediaSourceId() const { return m_selectedMediaSourceId; }
    const std::optional<int> &audioStreamIndex() const { return m_audioStreamIndex; }
    const std::optional<int> &subtitleStreamIndex() const { return m_subtitleStreamIndex; }
    const QJsonArray &mediaSources() const { return m_mediaSources; }
    int playbackInfoRequests() const { return m_playbackInfoRequests; }
    OrientationMode orientationMode() const { return m_orientationMode; }
    int tvBottomPanel() const { return m_tvBars->panel(); }
    bool controlsVisible() const { return m_controlsVisible; }
    bool hasPlayer() const { return m_player != nullptr; }
    NetworkDanmakuController &danmaku() { return *m_danmaku; }

signals:
    void changed();
    void snackBar(const QString &text);
    void replaceWithMpvPage(const tavimo::PlayNetworkPageArgs &args);

private:
    void makeDanmaku();
    QString serverId() const;

    AppState &m_appState;
    PlayNetworkPageArgs m_args;
    Options m_options;
    std::optional<ServerAccess> m_serverAccess;
    NetworkDanmakuController *m_danmaku = nullptr;
    TvBarsController *m_tvBars;
    std::unique_ptr<PlatformVideoPlayer> m_player;
    bool m_disposed = false;

    bool m_loading = true;
    std::optional<QString> m_error;
    Micros m_lastPosition{0};
    std::optional<QString> m_playSessionId;
    std::optional<QString> m_mediaSourceId;
    QJsonArray m_mediaSources;
    int m_playbackInfoRequests = 0;
    std::optional<QString> m_selectedMediaSourceId;
    std::optional<int> m_audioStreamIndex;
    std::optional<int> m_subtitleStreamIndex;
    std::optional<Micros> m_versionResumePosition;
    bool m_stopReported = false;
    bool m_controlsVisible = true;
    OrientationMode m_orientationMode = OrientationMode::Auto;
};

} // namespace tavimo
