#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "app/desktop_ui/panels/desktop_sidebar_server.h"
#include "app/desktop_ui/workspace/desktop_workspace_navigation.h"
#include "app/desktop_ui/workspace/desktop_workspace_pages.h"
#include "state/media_stats.h"

#include <QColor>
#include <QObject>

#include <chrono>
#include <memory>

namespace tavimo {

class AppState;
class DesktopDetailViewModel;
struct DesktopThemeExtension;

// The per-server workspace without its widgets: sections and back order (through
// DesktopWorkspaceNavigation), the detail view model, search text, refresh, media statistics,
// server choice and the pages it pushes. Its view renders it and forwards input.
class DesktopWorkspaceController : public QObject
{
    Q_OBJECT
public:
    DesktopWorkspaceController(AppState &appState, DesktopWorkspacePages pages, QObject *parent = nullptr);
    ~DesktopWorkspaceController() override;

    AppState &appState() const { return m_appState; }
    const DesktopWorkspaceNavigation &navigation() const { return m_nav; }
    DesktopUiLanguage language() const;
    QString pick(const QString &english, const QString &chinese) const;

    int refreshToken() const { return m_refreshToken; }
    const std::optional<MediaStats> &mediaStats() const { return m_mediaStats; }
    bool loadingMediaStats() const { return m_loadingMediaStats; }
    int mediaStatsRequestId() const { return m_mediaStatsRequestId; }
    // Shared with the detail view, which keeps it while it leaves the screen.
    const std::shared_ptr<DesktopDetailViewModel> &detailViewModel() const { return m_detailViewModel; }

    // The title of the top bar for the section on show.
    QString title() const;
    // The identity of the section view on show: a new key builds a new view.
    QString sectionKey() const;
    QList<DesktopSidebarServer> sidebarServers() const;
    static QString serverSubtitleText(const ServerProfile &profile);
    // The background gradient of the navigation layout for the palette in force.
    std::pair<QColor, QColor> gradientColors(const DesktopThemeExtension &palette) const;

    // ---- Sections and back
    void openDetail(const MediaItem &item, const std::optional<ServerProfile> &server = {});
    void openDetailInternal(const MediaItem &item, DesktopWorkspaceNavigation::OpenDetailOptions options,
                            const std::optional<ServerProfile> &server = {});
    QCoro::Task<> handleBackRequested();
    void onBackRequested();
    void handleSearchSubmitted(const QString &text);
    void handleSearchChanged(const QString &text);
    void handleHomeTabChanged(DesktopHomeTab tab);
    void toggleSidebar();
    void hideSidebar();
    void handleServerSelected(const QString &id);
    QCoro::Task<> handleServerSelectedInternal(QString id);
    // The content scrolled by delta at position pixels (vertical, the section's own scroller).
    void handleContentScroll(double delta, double pixels);

    // ---- Actions
    void onPlayCurrentDetail();
    QCoro::Task<> playCurrentDetail();
    static std::optional<MediaItem> resolvePlayableItem(const DesktopDetailViewModel &viewModel);
    // The item itself, or for a series or season the first episode with a position, else the first.
    static std::optional<MediaItem> resolvePlayableItem(const MediaItem &detail, const QList<MediaItem> &episodes);
    static std::chrono::microseconds ticksToDuration(qint64 ticks);
    QCoro::Task<> openLibraryItems(QString parentId, QString title);
    // Opens a page of a section over the workspace; completes with the value it closes with.
    QCoro::Task<QVariant> openPage(DesktopWorkspacePages::Builder build, DesktopPageTransitionStyle style);
    QCoro::Task<> openSettings();
    QCoro::Task<> openLibraryManager();
    // The route manager of the active server (the top bar's route button).
    QCoro::Task<> openRouteManager();
    // The route manager of a saved server; nothing when no saved server has the id.
    QCoro::Task<> openServerRouteManager(QString id);
    // The sidebar's menu pick: starts the action on the saved server without waiting.
    void handleSidebarServerAction(const QString &id, DesktopSidebarServerAction action);
    QCoro::Task<> editServerIcon(QString id);
    QCoro::Task<> editServerRemark(QString id);
    QCoro::Task<> editServerPassword(QString id);
    QCoro::Task<> editServerRoute(QString id);
    QCoro::Task<> deleteServer(QString id);
    void refreshCurrentPage();
    QCoro::Task<> loadMediaStats(bool forceRefresh = false);
    void showInfo(const QString &text);
    // The snack bar and the statistics reload, for the pages that act for the workspace.
    DesktopWorkspaceHooks hooks();

signals:
    // Anything the view renders changed.
    void changed();
    // A short message for the snack bar.
    void info(const QString &text);
    // The search box shows this text, cursor at its end.
    void searchTextReplaced(const QString &text);

private:
    // Makes, releases or keeps the detail view model to match the navigation.
    void syncDetailViewModel();
    void releaseDetailViewModel();
    QCoro::Task<> runServerAction(QString id, DesktopSidebarServerAction action);

    AppState &m_appState;
    DesktopWorkspacePages m_pages;
    DesktopWorkspaceNavigation m_nav;
    std::shared_ptr<DesktopDetailViewModel> m_detailViewModel;
    quint64 m_viewModelSerial = 0;
    int m_refreshToken = 0;
    std::optional<MediaStats> m_mediaStats;
    bool m_loadingMediaStats = false;
    int m_mediaStatsRequestId = 0;
};

} // namespace tavimo
