#include "app/desktop_ui/workspace/desktop_workspace_pages.h"

#include "app/desktop_ui/desktop_tab_placeholder.h"
#include "app/pages/settings/settings_page.h"
#include "app/tavimo_app.h"

namespace tavimo {

DesktopWorkspacePages DesktopWorkspacePages::standard(AppState &appState)
{
    DesktopWorkspacePages pages;
    pages.push = [](Builder build, DesktopPageTransitionStyle style) {
        return pushDesktopPageRoute(rootNavigatorKey().current, std::move(build), style);
    };
    // The pages of the other parts stand in here until they are built; the push, the wait for
    // their close and what follows are already the workspace's real flow.
    pages.networkPlayback = [](const DesktopPlayRequest &request) {
        return new DesktopTabPlaceholder(u"Play: "_qs + request.title);
    };
    pages.libraryItems = [](const QString &, const QString &title, std::function<void(const MediaItem &)>) {
        return new DesktopTabPlaceholder(title);
    };
    pages.settings = [&appState] { return new SettingsPage(appState); };
    pages.libraryManager = [] { return new DesktopTabPlaceholder(u"Libraries"_qs); };
    return pages;
}

} // namespace tavimo
