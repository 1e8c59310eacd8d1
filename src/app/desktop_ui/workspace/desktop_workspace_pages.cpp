#include "app/desktop_ui/workspace/desktop_workspace_pages.h"

#include "app/desktop_ui/desktop_tab_placeholder.h"
#include "app/pages/network_playback/play_network_page.h"
#include "app/pages/settings/settings_page.h"
#include "app/tavimo_app.h"
#include "ui/navigator.h"

namespace tavimo {

namespace {

QCoro::Task<> openNetworkPlayback(QPointer<Navigator> navigator, AppState &appState, DesktopPlayRequest request,
                                  DesktopPageTransitionStyle style, PlayerOutputs outputs)
{
    if (!navigator)
        co_return;
    PlayNetworkPageArgs args;
    args.title = request.title;
    args.itemId = request.itemId;
    args.server = request.server;
    args.startPosition = request.startPosition;
    PlayNetworkController::Options options;
    options.outputs = outputs;
    const PlayNetworkPage::RouteBuilder route = [navigator, style](QWidget *page) -> QWidget * {
        return wrapInDesktopPageRoute(navigator, page, style);
    };
    QCoro::Task<QVariant> playing = PlayNetworkPage::open(*navigator, appState, std::move(args), route, options);
    co_await std::move(playing);
}

} // namespace

DesktopWorkspacePages DesktopWorkspacePages::standard(AppState &appState)
{
    return standard(appState, rootNavigatorKey());
}

DesktopWorkspacePages DesktopWorkspacePages::standard(AppState &appState, NavigatorKey &navigator, PlayerOutputs outputs)
{
    DesktopWorkspacePages pages;
    NavigatorKey *key = &navigator;
    pages.push = [key](Builder build, DesktopPageTransitionStyle style) {
        return pushDesktopPageRoute(key->current, std::move(build), style);
    };
    AppState *state = &appState;
    pages.playNetwork = [key, state, outputs](const DesktopPlayRequest &request, DesktopPageTransitionStyle style) {
        return openNetworkPlayback(key->current, *state, request, style, outputs);
    };
    // The pages of the other parts stand in here until they are built; the push, the wait for
    // their close and what follows are already the workspace's real flow.
    pages.libraryItems = [](const QString &, const QString &title, std::function<void(const MediaItem &)>) {
        return new DesktopTabPlaceholder(title);
    };
    pages.settings = [&appState] { return new SettingsPage(appState); };
    pages.libraryManager = [] { return new DesktopTabPlaceholder(u"Libraries"_qs); };
    return pages;
}

} // namespace tavimo
