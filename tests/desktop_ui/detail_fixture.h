/*
 * Gives detail page tests a logged-in app state, a demo server and a hand-driven clock, and builds
 * view models on top of them. The constructor does the whole login, so a test can call model() at
 * once and then inspect the server's recorded requests through itemQueries().
 */
#pragma once

#include "../app/app_fixture.h"
#include "demo_media_server.h"
#include "manual_clock.h"

#include "app/desktop_ui/view_models/desktop_detail_view_model.h"

#include <memory>

namespace tavimo::test {

// An app state logged in to a demo server (no clips), on a manual clock.
struct DetailFixture
{
    DemoMediaServer server{DemoMediaServerOptions{.makeClips = false}};
    StateFixture f;
    ManualClock clock;
    ServerProfile profile;

    DetailFixture()
    {
        server.library().addSeasonlessSeries(u"203"_qs, u"Loose Ends"_qs, 3);
        profile.id = server.serverId();
        profile.serverType = MediaServerType::Emby;
        profile.name = server.serverName();
        profile.baseUrl = server.baseUrl().toString();
        profile.token = server.issueToken();
        profile.userId = server.userId();
        profile.username = server.username();
        // The profile must be complete here, token and user id included, as it is entered and made
        // active in one step.
        await(f.state.replaceServers({profile}, profile.id));
        f.state.setClock(clock);
        DesktopDetailViewModel::forgetSeasonCachePurge();
    }

    static MediaItem item(const QString &id, const QString &type)
    {
        // Just the id and type are set; other fields keep their defaults.
        MediaItem i;
        i.id = id;
        i.type = type;
        return i;
    }

    std::shared_ptr<DesktopDetailViewModel> model(const QString &id, const QString &type,
                                                  std::optional<ServerProfile> server = {})
    {
        return std::make_shared<DesktopDetailViewModel>(f.state, item(id, type), std::move(server));
    }

    QList<DemoMediaServer::Request> itemQueries(const QString &includeTypes) const
    {
        QList<DemoMediaServer::Request> out;
        // The type list is compared as a whole string, so a request for "Movie,Series" is not
        // counted under "Movie".
        for (const auto &r : server.requestsTo(u"/Users/*/Items"_qs))
            if (r.queryValue(u"IncludeItemTypes"_qs) == includeTypes)
                out.append(r);
        return out;
    }
};

inline QStringList ids(const QList<MediaItem> &items)
{
    QStringList out;
    for (const MediaItem &i : items)
        out.append(i.id);
    return out;
}

} // namespace tavimo::test
