#pragma once

#include "app/pages/network_playback/play_network_page_args.h"
#include "server_api/services/media_item.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>

#include <optional>

namespace tavimo {

class NetworkPlaybackHost;

// Size and bit rate of an episode's media source, for the episode list.
struct EpisodeMediaSpec
{
    std::optional<qint64> sizeBytes;
    std::optional<qint64> bitrate;
};

// The episode data of the network playback page: the playing item, the series' seasons and the
// episodes and media specs of each, each loaded at most once for the page's life and shared by
// every view; and playing another episode, which replaces the page.
class EpisodePickerController : public QObject
{
    Q_OBJECT
public:
    static constexpr QStringView notConnectedText = u"未连接服务器";
    static constexpr QStringView notEpisodeText = u"当前不是剧集，无法选集";
    static constexpr QStringView noAccessText = u"Not connected";

    explicit EpisodePickerController(NetworkPlaybackHost &playback, QObject *parent = nullptr);

    const std::optional<MediaItem> &item() const { return m_item; }
    bool itemLoading() const { return m_itemLoading; }
    bool seasonsLoading() const { return m_seasonsLoading; }
    const std::optional<QString> &seasonsError() const { return m_seasonsError; }
    const QList<MediaItem> &seasons() const { return m_seasons; }
    // The season shown: the chosen one when it exists, else the first.
    std::optional<MediaItem> shownSeason() const;
    void setShownSeasonId(const QString &id);
    bool gridMode() const { return m_gridMode; }
    void setGridMode(bool grid);

    QCoro::Task<> loadItem();
    QCoro::Task<> ensureLoaded();

    // The season's episodes: starts the one load when none is recorded.
    struct EpisodesState
    {
        bool loading = false;
        std::optional<QString> error;
        QList<MediaItem> episodes;
    };
    EpisodesState episodesOf(const QString &seasonId);
    void retrySeason(const QString &seasonId);
    // The episode's spec: none while it loads (the one load starts on the first ask).
    std::optional<EpisodeMediaSpec> mediaSpecOf(const MediaItem &episode);
    QCoro::Task<EpisodeMediaSpec> loadMediaSpec(MediaItem episode);

    void playEpisode(const MediaItem &episode);

    // The list row's picture: the episode's own "Primary" image at most 520 wide when it has one,
    // else its season's; none without server access.
    std::optional<QString> thumbnailUrl(const MediaItem &episode, const MediaItem &season) const;
    static constexpr int thumbnailMaxWidth = 520;

    // ---- rules
    static QString seasonLabel(const MediaItem &season, int position);
    static QString episodeMark(const MediaItem &episode, qint64 fallbackEpisode, qint64 fallbackSeason);
    static QString formatBytes(std::optional<qint64> bytes);
    static QString formatBitrateMbps(std::optional<qint64> bitsPerSecond);
    static QString specLine(const std::optional<EpisodeMediaSpec> &spec);
    static std::optional<qint64> estimateBitrate(std::optional<qint64> size, std::optional<qint64> runTimeTicks);
    static QList<MediaItem> seasonsInOrder(const QList<MediaItem> &items);
    static QList<MediaItem> episodesInOrder(QList<MediaItem> items);

signals:
    void changed();
    // The page is to be replaced by a page for another episode.
    void playRequested(const PlayNetworkPageArgs &args);

private:
    QCoro::Task<QList<MediaItem>> fetchEpisodes(QString seasonId);
    bool shown() const;
    void repaint() { emit changed(); }

    NetworkPlaybackHost &m_playback;
    std::optional<MediaItem> m_item;
    bool m_itemLoading = false;
    bool m_seasonsLoading = false;
    std::optional<QString> m_seasonsError;
    QList<MediaItem> m_seasons;
    std::optional<QString> m_seasonId;
    QHash<QString, EpisodesState> m_episodes;
    QHash<QString, EpisodeMediaSpec> m_specs;
    QSet<QString> m_specsLoading;
    bool m_gridMode = false;
};

} // namespace tavimo
