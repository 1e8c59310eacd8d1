#pragma once

#include "app/pages/detail/detail_item_core.h"
#include "app/pages/detail/detail_page_services.h"
#include "server_api/services/chapter_info.h"
#include "server_api/services/media_item.h"
#include "server_api/services/playback_info_result.h"
#include "state/server_profile.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace tavimo {

class AppState;

struct ShowDetailArgs
{
    QString itemId;
    QString title;
    std::optional<ServerProfile> server; // none: the active server
    bool isTv = false;
};

struct ShowDetailState : DetailItemCoreState
{
    std::optional<MediaItem> item;
    QList<MediaItem> similar;
    std::optional<MediaItem> firstEpisode;
    QStringList imageUrls;
    std::optional<PlaybackInfoResult> playbackInfo;
    QList<ChapterInfo> chapters;
};

// The show page of one movie, series or other item: its load, the device-local favourite, the
// server's played mark, playing a movie and re-reading its progress afterwards.
class ShowDetailController : public QObject
{
    Q_OBJECT
public:
    static constexpr QStringView favoriteKeyPrefix = u"show_detail_local_favorite_";
    static constexpr QStringView syntheticSeasonName = u"第1季";
    static constexpr int similarLimit = 12;
    static constexpr int refreshTries = DetailItemCore::refreshTries;
    static constexpr std::chrono::milliseconds firstRefreshDelay = DetailItemCore::firstRefreshDelay;
    static constexpr std::chrono::milliseconds laterRefreshDelay = DetailItemCore::laterRefreshDelay;

    ShowDetailController(ShowDetailArgs args, AppState &appState, DetailPageServices services = {},
                         QObject *parent = nullptr);

    const ShowDetailArgs &args() const { return m_args; }
    const ShowDetailState &state() const { return m_s; }
    AppState &appState() const { return m_appState; }
    std::optional<ServerAccess> access() const;

    // Reads the favourite, then loads; neither waits for the other.
    void start();
    QCoro::Task<> load();
    QCoro::Task<> loadLocalFavorite();
    QString localFavoriteKey() const;
    QCoro::Task<> toggleLocalFavorite();
    QCoro::Task<> toggleItemPlayedMark();
    QCoro::Task<> playMovie(MediaItem item);
    QCoro::Task<> refreshProgressAfterReturn();
    QCoro::Task<> openEpisode(MediaItem episode);
    QCoro::Task<> openSeason(MediaItem season);
    QCoro::Task<> openSimilar(MediaItem item);
    QVariantMap pluginParams(const MediaItem &item) const;

    // The version, audio and subtitle choice. Any version resets both tracks.
    void chooseMediaSource(const QString &id);
    void chooseAudio(std::optional<int> index);
    void chooseSubtitle(std::optional<int> index);
    void selectSeason(const QString &seasonId, const QList<MediaItem> &episodes);

    // The selected season: the one with the selected id, else the first; none without seasons.
    std::optional<MediaItem> selectedSeason() const;
    QString selectedSeasonLabel() const;
    // A season's episodes from the cache, else fetched, sorted and cached; empty without access.
    QCoro::Task<QList<MediaItem>> episodesForSeason(MediaItem season);
    // The season picker's answer: selects it and loads its first episode; a later pick wins.
    QCoro::Task<> chooseSeason(QString seasonId);

    // "第2季" from the season's number, else its trimmed name, else its position.
    static QString seasonLabel(const MediaItem &season, int position);

    static MediaItem syntheticSeason(const MediaItem &series, const QString &itemId);

    const DetailPageServices &services() const { return m_services; }
    // Opens the page of one member of the cast.
    QCoro::Task<> openPerson(MediaPerson person);

signals:
    void changed();
    void snackBar(const QString &text);

private:
    QCoro::Task<> preloadMovie(ServerAccess access, QString itemId, std::optional<QString> sourceId,
                               std::optional<int> audio, std::optional<int> subtitle);

    ShowDetailArgs m_args;
    AppState &m_appState;
    DetailPageServices m_services;
    ShowDetailState m_s;
    DetailItemCore m_core;
};

} // namespace tavimo
