/*
 * Builds the table of functions through which the desktop workspace opens pages and dialogs over
 * itself. standard() fills it with lambdas that hold pointers to the navigator key and the
 * application state, so both have to outlive the returned table. A lambda that opens something
 * reads the key's current navigator at call time and hands it to a coroutine as a QPointer; the
 * coroutine ends without opening anything when that is null. Requests, profiles and hooks travel
 * by value from there, because the coroutines stay suspended until the page or dialog is finished,
 * when the caller's references may have died.
 */
#include "app/desktop_ui/workspace/desktop_workspace_pages.h"

#include "app/desktop_ui/actions/desktop_route_manager_sheet.h"
#include "app/desktop_ui/actions/desktop_server_action_dialogs.h"
#include "app/desktop_ui/actions/desktop_server_actions.h"
#include "app/pages/detail/detail_pages.h"
#include "app/pages/library/library_items_page.h"
#include "app/pages/library/library_page.h"
#include "app/pages/network_playback/play_network_page.h"
#include "app/pages/settings/settings_page.h"
#include "core/guarded_task.h"
#include "ui/navigator.h"

namespace tavimo {

namespace {

// Moves the request's fields into the page's arguments and stays suspended until the page's task
// completes. The request is a value parameter, so it lives in the coroutine frame although the
// playNetwork lambda received it by reference.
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
    const PageRoute route = PageRoute::desktopPage(style);
    QCoro::Task<QVariant> playing = PlayNetworkPage::open(*navigator, appState, std::move(args), route, options);
    co_await std::move(playing);
}

// The page is built only when the navigator is there to take it.
QCoro::Task<QVariant> openDesktopPage(QPointer<Navigator> navigator, DesktopWorkspacePages::Builder build,
                                      DesktopPageTransitionStyle style)
{
    if (!navigator)
        co_return QVariant();
    const PageRoute route = PageRoute::desktopPage(style);
    QCoro::Task<QVariant> opening = navigator->open(build(), route);
    co_return co_await std::move(opening);
}

// Dialogs and sheets lie over the window of the navigator that holds the workspace.
QWidget *dialogParentOf(const QPointer<Navigator> &navigator)
{
    return navigator ? navigator->window() : nullptr;
}

// Gives the action a DesktopServerActions object of its own that lives for just this run. Without
// a navigator there is no window to lay dialogs over, so the run ends before anything is
// allocated.
QCoro::Task<> runServerAction(QPointer<Navigator> navigator, AppState *appState, ServerProfile server,
                              DesktopSidebarServerAction action, DesktopWorkspaceHooks hooks)
{
    QWidget *parent = dialogParentOf(navigator);
    if (!parent)
        co_return;
    DesktopServerActions::Dialogs dialogs = DesktopServerActionDialogs::standard(parent, *appState, hooks);
    auto *actions = new DesktopServerActions(*appState, std::move(dialogs), hooks);
    QPointer<DesktopServerActions> guard(actions);
    const QString id = server.id;
    QCoro::Task<> running = actions->run(id, action);
    co_await std::move(running);
    // The QPointer turns null if the object was destroyed while the action ran, and deleting null
    // does nothing, so it is not deleted twice.
    delete guard.data();
}

QCoro::Task<> openRouteManager(QPointer<Navigator> navigator, AppState *appState,
                               std::optional<ServerProfile> server, DesktopWorkspaceHooks hooks)
{
    QWidget *parent = dialogParentOf(navigator);
    if (!parent)
        co_return;
    // With no server given the sheet gets nullopt, not an empty id.
    const std::optional<QString> id = server ? std::optional<QString>(server->id) : std::nullopt;
    QCoro::Task<> managing = DesktopRouteManagerSheet::open(parent, *appState, id, hooks);
    co_await std::move(managing);
}

} // namespace

DesktopWorkspacePages DesktopWorkspacePages::standard(AppState &appState)
{
    return standard(appState, rootNavigatorKey());
}

DesktopWorkspacePages DesktopWorkspacePages::standard(AppState &appState, NavigatorKey &navigator, PlayerOutputs outputs)
{
    DesktopWorkspacePages pages;
    // The key's address is captured, not its current navigator, so a table made before the
    // navigator exists still works once current is set.
    NavigatorKey *key = &navigator;
    pages.open = [key](Builder build, DesktopPageTransitionStyle style) {
        return openDesktopPage(key->current, std::move(build), style);
    };
    AppState *state = &appState;
    pages.playNetwork = [key, state, outputs](const DesktopPlayRequest &request, DesktopPageTransitionStyle style) {
        return openNetworkPlayback(key->current, *state, request, style, outputs);
    };
    pages.libraryItems = [state](const QString &parentId, const QString &title,
                                 std::function<void(const MediaItem &)> onOpenItem) {
        LibraryItemsController::Options options;
        options.onOpenItem = std::move(onOpenItem);
        return new LibraryItemsPage(*state, parentId, title, std::move(options));
    };
    pages.settings = [&appState] { return new SettingsPage(appState); };
    pages.libraryManager = [key, state] {
        return new LibraryPage(*state, [key, state](const LibraryInfo &library) {
            // This lambda captures nothing and gets its values as parameters: parameters are
            // copied into the coroutine frame, while captures would sit in the temporary lambda
            // object, which is gone while the coroutine is still suspended.
            startGuarded([](QPointer<Navigator> navigator, AppState *state, LibraryInfo library) -> QCoro::Task<> {
                QCoro::Task<QVariant> opening = openDesktopPage(
                    navigator,
                    [navigator, state, library] {
                        // An item opens its show or episode page over the list.
                        return new LibraryItemsPage(*state, library.id, library.name, {},
                                                    [navigator, state](const MediaItem &item) {
                                                        startGuarded(openMediaItemDetail(navigator, *state, item));
                                                    });
                    },
                    DesktopPageTransitionStyle::push);
                co_await std::move(opening);
            }(key->current, state, library));
        });
    };
    // The coroutine's value parameters copy server and hooks during this call, so the caller's
    // references need not last until the action completes.
    pages.serverAction = [key, state](const ServerProfile &server, DesktopSidebarServerAction action,
                                      const DesktopWorkspaceHooks &hooks) {
        return runServerAction(key->current, state, server, action, hooks);
    };
    pages.routeManager = [key, state](const std::optional<ServerProfile> &server, const DesktopWorkspaceHooks &hooks) {
        return openRouteManager(key->current, state, server, hooks);
    };
    return pages;
}

} // namespace tavimo
