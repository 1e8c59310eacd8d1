#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "app/desktop_ui/workspace/desktop_workspace_navigation.h"
#include "server_api/services/library_info.h"
#include "server_api/services/media_item.h"
#include "state/server_access.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>

#include <optional>

namespace tavimo {

class AppState;

// The desktop home without its widgets: loading and error of the libraries and home sections,
// the continue-watching list's played mark, the local favourites of the active server and the
// texts of the continue-watching cards.
class DesktopLibraryController : public QObject
{
    Q_OBJECT
public:
    static constexpr int playedMessageMs = 1200;

    DesktopLibraryController(AppState &appState, DesktopHomeTab tab, DesktopUiLanguage language,
                             QObject *parent = nullptr);

    AppState &appState() const { return m_appState; }
    DesktopHomeTab tab() const { return m_tab; }
    DesktopUiLanguage language() const { return m_language; }
    void setLanguage(DesktopUiLanguage language) { m_language = language; }
    QString pick(const QString &english, const QString &chinese) const;

    // The start loads, without waiting for any of them.
    void start();
    QCoro::Task<> bootstrap(bool force);
    // A new refresh counter reloads with force; the first one given only records it.
    void setRefreshToken(int token);

    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    bool hasCachedHomeContent() const;
    QList<LibraryInfo> visibleLibraries() const;
    // The page's error, else the state's while no library is visible.
    std::optional<QString> shownError() const;
    QList<MediaItem> applyActiveTabFilter(const QList<MediaItem> &items) const;
    QList<MediaItem> librarySection(const QString &libraryId) const;
    // The continue-watching list is being fetched by this page and nothing is on show yet.
    bool continueRailLoading() const;
    bool isBusy(const QString &itemId) const { return m_busy.contains(itemId); }

    static QString formatTicksShort(qint64 ticks);
    static QString continueTitle(const MediaItem &item);
    static QString continueSubtitle(const MediaItem &item);

    // Resets the server's resume position and flips its played mark; one request per item at a time.
    QCoro::Task<> toggleContinueWatchingPlayed(ServerAccess access, MediaItem item);
    // Sends the played mark, then brings the continue-watching list and the home up to date.
    // A failed list update throws only when `listFailureCounts`; otherwise the next load mends it.
    // Stops quietly when the state goes meanwhile (in the app it never does; a test's may).
    static QCoro::Task<> markPlayedAndRefresh(AppState &appState, ServerAccess access, MediaItem item, bool played,
                                              bool listFailureCounts);

    // ---- Local favourites: one sorted string list per server in the settings store.
    static QString favoriteStorageKey(const AppState &appState);
    void restoreFavoriteIds();
    void persistFavoriteIds();
    bool isFavorite(const QString &itemId) const { return m_favorites.contains(itemId); }
    void toggleFavorite(const QString &itemId);
    const QSet<QString> &favoriteIds() const { return m_favorites; }

signals:
    void changed();
    // A snack bar of the duration.
    void message(const QString &text, int durationMs);

private:
    QCoro::Task<> loadContinueWatching(bool force, bool forceNewRequest);

    AppState &m_appState;
    DesktopHomeTab m_tab;
    DesktopUiLanguage m_language;
    std::optional<int> m_refreshToken;
    bool m_loading = true;
    std::optional<QString> m_error;
    QSet<QString> m_favorites;
    QSet<QString> m_busy;
    int m_continueLoads = 0;
};

} // namespace tavimo
