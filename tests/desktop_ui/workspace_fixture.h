/*
 * Builds a desktop workspace over a local HTTP server with canned answers, so a test can drive it
 * and read back what it tried to open. WorkspaceFixture answers two Emby routes, enters the server
 * list into the app state, and only then constructs the workspace with the callbacks from
 * RecordingPages. Those callbacks display nothing: most append a line of text to one shared list,
 * and the rest return bare widgets whose object name carries their arguments. Tests reach the
 * controller through c() and call settle() before they check anything that depends on loaded
 * counts or a finished section switch.
 */
#pragma once

// The desktop workspace on a fake server, for the workspace's test programs.

#include "../app/app_fixture.h"
#include "fake_http_server.h"

#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/panels/desktop_sidebar.h"
#include "app/desktop_ui/workspace/desktop_section_switcher.h"
#include "app/desktop_ui/workspace/desktop_section_views.h"
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"
#include "ui/theme_scope.h"

#include <QTest>

namespace tavimo::test {

// The fixed userId "user" has to match the /emby/Users/user/ route that WorkspaceFixture answers.
// An empty name becomes "Server " plus the id, so id "b" gives "Server b".
inline ServerProfile profile(const QString &id, const QString &baseUrl, const QString &name = {})
{
    ServerProfile p;
    p.id = id;
    p.serverType = MediaServerType::Emby;
    p.name = name.isEmpty() ? u"Server "_qs + id : name;
    p.baseUrl = baseUrl;
    p.token = u"tok"_qs;
    p.userId = u"user"_qs;
    p.username = u"me"_qs;
    return p;
}

inline MediaItem item(const QString &id, const QString &type = u"Movie"_qs)
{
    MediaItem m;
    m.id = id;
    m.name = u"Item "_qs + id;
    m.type = type;
    return m;
}

// The pages the workspace pushes, recorded with their transition; each push answers at once
// with the value the test gives, or waits until released.
struct RecordingPages
{
    QStringList pushed;
    QList<DesktopPageTransitionStyle> styles;
    QVariant answer;

    DesktopWorkspacePages make()
    {
        DesktopWorkspacePages pages;
        // The page is built only to read its object name and is destroyed when the coroutine ends.
        // Nothing here suspends, so the push has its answer at once. The captured this means the
        // RecordingPages must outlive the workspace.
        pages.open = [this](DesktopWorkspacePages::Builder build, DesktopPageTransitionStyle style)
            -> QCoro::Task<QVariant> {
            std::unique_ptr<QWidget> page(build());
            pushed << page->objectName();
            styles << style;
            co_return answer;
        };
        // Item "7" without a start position is recorded as "play:7@none"; with one, the part after
        // @ is the position's raw count.
        pages.playNetwork = [this](const DesktopPlayRequest &r, DesktopPageTransitionStyle style) -> QCoro::Task<> {
            pushed << u"play:"_qs + r.itemId + u'@'
                          + (r.startPosition ? QString::number(r.startPosition->count()) : u"none"_qs);
            styles << style;
            co_return;
        };
        pages.libraryItems = [](const QString &id, const QString &title, std::function<void(const MediaItem &)>) {
            auto *w = new QWidget;
            w->setObjectName(u"items:"_qs + id + u':' + title);
            return w;
        };
        pages.settings = [] {
            auto *w = new QWidget;
            w->setObjectName(u"settings"_qs);
            return w;
        };
        pages.libraryManager = [] {
            auto *w = new QWidget;
            w->setObjectName(u"libraries"_qs);
            return w;
        };
        pages.serverAction = [this](const ServerProfile &server, DesktopSidebarServerAction action,
                                    const DesktopWorkspaceHooks &) -> QCoro::Task<> {
            pushed << u"action:"_qs + server.id + u':' + QString::number(int(action));
            co_return;
        };
        pages.routeManager = [this](const std::optional<ServerProfile> &server,
                                    const DesktopWorkspaceHooks &) -> QCoro::Task<> {
            pushed << u"routes:"_qs + (server ? server->id : u"active"_qs);
            co_return;
        };
        return pages;
    }
};

// A server with item counts, and the app state entered into it.
struct WorkspaceFixture
{
    // Members are destroyed in reverse order: host goes first and takes its child workspace along,
    // while the server, state and pages it refers to still exist.
    FakeHttpServer server;
    test::StateFixture f;
    RecordingPages pages;
    QWidget host;
    DesktopWorkspace *workspace = nullptr;

    explicit WorkspaceFixture(QList<ServerProfile> extra = {}, const QString &language = u"enUs"_qs)
    {
        server.on("GET", u"/emby/Items/Counts"_qs,
                  FakeResponse::json(200, R"({"MovieCount":120,"SeriesCount":35,"EpisodeCount":400})"));
        server.on("GET", u"/emby/Users/user/Items/*"_qs, FakeResponse::json(200, R"({"Id":"x","Name":"Loaded"})"));
        QList<ServerProfile> servers{profile(u"a"_qs, server.baseUrl().toString(), u"Demo Emby"_qs)};
        servers += extra;
        await(f.state.replaceServers(servers, u"a"_qs));
        await(f.state.appearanceSettings().setDesktopUiLanguage(language));
        new ThemeScope(&host, AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers));
        host.resize(1280, 800);
        workspace = new DesktopWorkspace(f.state, pages.make(), &host);
        workspace->resize(host.size());
        host.show();
    }

    DesktopWorkspaceController &c() const { return *workspace->controller(); }
    // A timeout leaves settle() before finishSwitch() and marks the test as failed.
    void settle()
    {
        QTRY_VERIFY(!c().loadingMediaStats());
        workspace->sections()->finishSwitch();
    }
};

} // namespace tavimo::test
