#pragma once

#include "app/desktop_ui/panels/desktop_page_route.h"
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

// The pages the workspace pushes over itself and the push. Each builder makes the page of
// another part of the application.
struct DesktopWorkspacePages
{
    using Builder = std::function<QWidget *()>;
    // Pushes the built page on the navigation stack that holds the workspace; answers the value
    // it is closed with.
    std::function<QCoro::Task<QVariant>(Builder, DesktopPageTransitionStyle)> push;
    std::function<QWidget *(const DesktopPlayRequest &)> networkPlayback;
    std::function<QWidget *(const QString &parentId, const QString &title,
                            std::function<void(const MediaItem &)> onOpenItem)>
        libraryItems;
    std::function<QWidget *()> settings;
    std::function<QWidget *()> libraryManager;

    // The application's root navigator and the pages as they stand.
    static DesktopWorkspacePages standard(AppState &appState);
};

} // namespace tavimo
