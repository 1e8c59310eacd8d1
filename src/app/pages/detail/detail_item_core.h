#pragma once

#include "app/pages/detail/detail_page_services.h"
#include "server_api/services/media_item.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

namespace tavimo {

class AppState;

// What the show and episode pages hold alike: the seasons, the version and track choice, the
// device-local favourite and the played mark on its way.
struct DetailItemCoreState
{
    QList<MediaItem> seasons;
    bool syntheticSeason = false;
    std::optional<QString> selectedSeasonId;
    QHash<QString, QList<MediaItem>> episodesBySeasonId;
    std::optional<QString> selectedMediaSourceId;
    std::optional<int> selectedAudioStreamIndex;
    std::optional<int> selectedSubtitleStreamIndex; // -1: off
    bool localFavorite = false;
    bool localFavoriteLoaded = false;
    bool markingPlayed = false;
    bool loading = true;
    std::optional<QString> error;
};

// The work both detail controllers do the same way on their shared state. It lives inside its
// controller: after each wait it goes on only while that controller stands.
class DetailItemCore
{
public:
    static constexpr int refreshTries = 3;
    static constexpr std::chrono::milliseconds firstRefreshDelay{350};
    static constexpr std::chrono::milliseconds laterRefreshDelay{300};

    struct Hooks
    {
        std::function<void()> changed;
        std::function<void(const QString &)> snackBar;
        std::function<std::optional<ServerAccess>()> access;
    };

    // A controller's own signals and access, for a core that lives inside it.
    template <typename Controller>
    static Hooks hooksFor(Controller *c)
    {
        return {[c] { emit c->changed(); }, [c](const QString &text) { emit c->snackBar(text); },
                [c] { return c->access(); }};
    }

    DetailItemCore(QObject *owner, AppState &appState, const DetailPageServices &services, DetailItemCoreState &state,
                   Hooks hooks);

    // Starts a load: marks it running and answers the server's access, or ends it with the
    // reason when the server's sign-in is incomplete or its kind unsupported.
    std::optional<ServerAccess> beginLoad(const std::optional<ServerProfile> &server);

    void loadLocalFavorite(const QString &key);
    // Flips the favourite at once and takes it back when it cannot be stored.
    void toggleLocalFavorite(const QString &key);
    // Marks the item played (or not) on the server, reads it again for `apply` and refreshes the
    // home lists; one mark at a time.
    QCoro::Task<> togglePlayedMark(QString itemId, bool played, std::function<void(MediaItem)> apply);
    // Pushes the playback page and, once it is left, runs `afterReturn`.
    QCoro::Task<> play(PlayNetworkPageArgs args, std::function<QCoro::Task<>()> afterReturn);
    // Reads the item again a few times after playback until its position moved from `before`.
    QCoro::Task<> refreshProgress(QString itemId, std::optional<qint64> before, std::function<void(MediaItem)> apply);

    // The season with the selected id, else the first; none without seasons.
    std::optional<MediaItem> selectedSeason() const;
    QString selectedSeasonLabel() const;
    // A season's episodes from the cache, else fetched, sorted and cached; empty without access.
    QCoro::Task<QList<MediaItem>> episodesForSeason(MediaItem season);
    // The season picker's answer: selects the season, runs `onSelect` before telling the view,
    // and loads its episodes. None for a blank or already selected id, without a season, when the
    // load fails or when the controller is gone by then.
    QCoro::Task<std::optional<QList<MediaItem>>> chooseSeason(QString seasonId, std::function<void()> onSelect);
    // "第2季" from the season's number, else its trimmed name, else its position.
    static QString seasonLabel(const MediaItem &season, int position);

private:
    QPointer<QObject> m_owner;
    AppState &m_appState;
    const DetailPageServices &m_services;
    DetailItemCoreState &m_s;
    Hooks m_hooks;
};

} // namespace tavimo
