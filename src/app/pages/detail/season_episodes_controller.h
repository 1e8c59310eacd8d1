#pragma once

#include "app/pages/detail/detail_page_services.h"
#include "server_api/services/media_item.h"
#include "state/server_profile.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace tavimo {

class AppState;

struct SeasonEpisodesArgs
{
    MediaItem season; // a synthetic season carries the series id
    std::optional<ServerProfile> server;
    bool isTv = false;
    bool syntheticSeason = false;
};

// The episode list of one season; loaded once when the page opens.
class SeasonEpisodesController : public QObject
{
    Q_OBJECT
public:
    SeasonEpisodesController(SeasonEpisodesArgs args, AppState &appState, DetailPageServices services = {},
                             QObject *parent = nullptr);

    const SeasonEpisodesArgs &args() const { return m_args; }
    AppState &appState() const { return m_appState; }
    std::optional<ServerAccess> access() const;
    const QList<MediaItem> &episodes() const { return m_episodes; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<MediaItem> &seasonDetail() const { return m_seasonDetail; }
    // The fetched season's name whenever it was fetched, even an empty one.
    QString title() const { return m_seasonDetail ? m_seasonDetail->name : m_args.season.name; }

    QCoro::Task<> load();
    QCoro::Task<> openEpisode(MediaItem episode);

signals:
    void changed();

private:
    SeasonEpisodesArgs m_args;
    AppState &m_appState;
    DetailPageServices m_services;
    QList<MediaItem> m_episodes;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<MediaItem> m_seasonDetail;
};

} // namespace tavimo
