#pragma once

#include "server_api/services/media_item.h"
#include "state/server_profile.h"

#include <QList>
#include <QString>

#include <optional>

namespace tavimo {

enum class DesktopSection { library, search, detail };
enum class DesktopSectionTransition { push, pull, fade, flip, stack };
enum class DesktopHomeTab { home, favorites };
// "home" / "favorites": part of the library section's identity.
QString toId(DesktopHomeTab tab);

// A detail on show or left behind: the item and the server it was opened for (none: the active).
struct DesktopDetailStackEntry
{
    MediaItem item;
    std::optional<ServerProfile> server;
};

// The library items page that back from a detail returns to.
struct DesktopLibraryItemsBackTarget
{
    QString parentId;
    QString title;
    bool operator==(const DesktopLibraryItemsBackTarget &) const = default;
};

// Where the workspace is: the section stack, the detail history, the sidebar, the top bar's
// collapse and the animation of the next section change. It decides the back order; the owner
// carries out what a step asks of the outside (reopening a library items page, leaving the
// server) and makes one view model per opened detail (see detailSerial).
class DesktopWorkspaceNavigation
{
public:
    static constexpr int maxDetailHistory = 32;
    // Scrolling this many pixels collapses the top bar fully.
    static constexpr double topBarCollapseDistance = 220;

    struct OpenDetailOptions
    {
        bool fromLibraryItems = false;
        bool pushHistory = true;
        DesktopSectionTransition transition = DesktopSectionTransition::push;
    };

    // What one back request did, the first step of the back order that applied.
    enum class BackStep {
        closedSidebar,
        previousDetail,
        // The owner opens the library items page of reopenTarget again.
        reopenLibraryItems,
        previousSection,
        // Only the library home is left: the owner leaves the server.
        leaveServer,
    };
    struct BackResult
    {
        BackStep step;
        std::optional<DesktopLibraryItemsBackTarget> reopenTarget;
    };

    DesktopSection section() const { return m_sectionStack.last(); }
    const QList<DesktopSection> &sectionStack() const { return m_sectionStack; }
    DesktopHomeTab homeTab() const { return m_homeTab; }
    bool sidebarCollapsed() const { return m_sidebarCollapsed; }
    DesktopSectionTransition transition() const { return m_transition; }
    double topBarVisibility() const { return m_topBarVisibility; }
    const QString &searchQuery() const { return m_searchQuery; }
    const QList<DesktopDetailStackEntry> &detailHistory() const { return m_detailHistory; }
    const std::optional<DesktopLibraryItemsBackTarget> &libraryItemsBackTarget() const { return m_backTarget; }
    // The detail the view model shows; none when the detail section has no view model.
    const std::optional<DesktopDetailStackEntry> &detail() const { return m_detail; }
    // Raised on every opened detail, also of the item already on show: a new view model each time.
    quint64 detailSerial() const { return m_detailSerial; }
    // The user can go back from the top bar: more than one section, else whether a server is active.
    bool canGoBack(bool hasActiveServer) const { return m_sectionStack.size() >= 2 || hasActiveServer; }

    // False when the item's id is blank (nothing happens).
    bool openDetail(const MediaItem &item, const std::optional<ServerProfile> &server, OpenDetailOptions options);
    // Takes the first step of the back order that applies.
    BackResult back();
    // Returns the trimmed query that the search box shows.
    QString submitSearch(const QString &text);
    // The text as typed; no change of section.
    void changeSearch(const QString &text) { m_searchQuery = text; }
    void chooseHomeTab(DesktopHomeTab tab);
    void toggleSidebar() { m_sidebarCollapsed = !m_sidebarCollapsed; }
    // False when it was already hidden.
    bool hideSidebar();
    // Another saved server chosen (or the active one again): back to an empty library home.
    void returnHomeForServerChoice();
    // Drops the detail and what belongs to it, also the back target.
    void dropDetail();
    void setLibraryItemsBackTarget(DesktopLibraryItemsBackTarget target) { m_backTarget = std::move(target); }
    // Forgets the back target only when it is still this one.
    void clearLibraryItemsBackTargetIf(const DesktopLibraryItemsBackTarget &target);
    // The loaded item replaces the one the detail was opened with, for the history.
    void updateDetailItem(const QString &id, const MediaItem &loaded);

    // Top bar collapse; each answers whether the visibility changed.
    bool setTopBarVisibility(double value);
    bool scrollBy(double delta);

private:
    void popSection();

    QList<DesktopSection> m_sectionStack{DesktopSection::library};
    DesktopHomeTab m_homeTab = DesktopHomeTab::home;
    bool m_sidebarCollapsed = true;
    QString m_searchQuery;
    std::optional<DesktopDetailStackEntry> m_detail;
    quint64 m_detailSerial = 0;
    QList<DesktopDetailStackEntry> m_detailHistory;
    std::optional<DesktopLibraryItemsBackTarget> m_backTarget;
    double m_topBarVisibility = 1.0;
    DesktopSectionTransition m_transition = DesktopSectionTransition::fade;
};

} // namespace tavimo
