#pragma once

#include "ui/desktop_page_route.h"
#include "app/desktop_ui/panels/desktop_sidebar_server.h"
#include "player/player_service.h"
#include "server_api/services/media_item.h"
#include "state/server_profile.h"

#include <QCoroTask>
#include <QVariant>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace tavimo {

class AppState;
struct NavigatorKey;

// The value a library items page is closed with after its open-item callback received an item.
inline constexpr QLatin1StringView libraryItemsOpenedItem{"openedItem"};

// What the network playback page is built with.
struct DesktopPlayRequest
{
    QString title;
    QString itemId;
    std::optional<ServerProfile> server;
    std::optional<std::chrono::microseconds> startPosition;
};

// What the workspace lends its server actions and route managers; both calls do nothing once
// the workspace is gone.
struct DesktopWorkspaceHooks
{
    // The workspace's 4-second snack bar.
    std::function<void(const QString &)> showInfo;
    // Reloads the media counts of the top bar with force.
    std::function<QCoro::Task<>()> reloadMediaStats;
};

// The pages the workspace pushes over itself and the push. Each builder makes the page of
// another part of the application.
struct DesktopWorkspacePages
{
    using Builder = std::function<QWidget *()>;
    // Opens the built page in a desktop route on the navigation stack that holds the workspace;
    // answers the value it is closed with.
    std::function<QCoro::Task<QVariant>(Builder, DesktopPageTransitionStyle)> open;
    // Opens the network playback page over the workspace in a route of the style; completes
    // once the page is closed and its stop report has gone out.
    std::function<QCoro::Task<>(const DesktopPlayRequest &, DesktopPageTransitionStyle)> playNetwork;
    std::function<QWidget *(const QString &parentId, const QString &title,
                            std::function<void(const MediaItem &)> onOpenItem)>
        libraryItems;
    std::function<QWidget *()> settings;
    std::function<QWidget *()> libraryManager;
    // The dialog of one sidebar action on a saved server and its follow-up; completes when both
    // are done. Absent: the action does nothing.
    std::function<QCoro::Task<>(const ServerProfile &, DesktopSidebarServerAction, const DesktopWorkspaceHooks &)>
        serverAction;
    // The route manager of a saved server, or of the active server when none is given; completes
    // when it closes. Absent: nothing opens.
    std::function<QCoro::Task<>(const std::optional<ServerProfile> &, const DesktopWorkspaceHooks &)> routeManager;

    // The pages as they stand, opened on the navigator behind the key (the application's root
    // navigator); outputs are those of the playback page's player.
    static DesktopWorkspacePages standard(AppState &appState, NavigatorKey &navigator, PlayerOutputs outputs = {});
    static DesktopWorkspacePages standard(AppState &appState);
};

} // namespace tavimo
