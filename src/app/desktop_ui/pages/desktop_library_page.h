#pragma once

#include "app/desktop_ui/pages/desktop_library_controller.h"
#include "ui/deferred_call.h"
#include "ui/desktop_page_route.h"

#include <QCoroTask>
#include <QScrollArea>
#include <QVariant>

#include <functional>

namespace tavimo {

class DesktopCategoryStrip;
class DesktopPosterRail;

// What the workspace hands the home.
struct DesktopLibraryPageActions
{
    std::function<void(const MediaItem &)> openItem;
    std::function<QCoro::Task<>(QString libraryId, QString title)> openLibraryItems;
    // Pushes a page over the workspace; completes when it closes.
    std::function<QCoro::Task<QVariant>(std::function<QWidget *()>, DesktopPageTransitionStyle)> push;
};

// The desktop home: the libraries strip, the continue-watching rail and one rail per visible
// library, or on the favourites tab the same restricted to the local favourites.
class DesktopLibraryPage : public QScrollArea
{
    Q_OBJECT
public:
    DesktopLibraryPage(AppState &appState, DesktopHomeTab tab, DesktopUiLanguage language, int refreshToken,
                       DesktopLibraryPageActions actions, QWidget *parent = nullptr);

    DesktopLibraryController *controller() const { return m_controller; }
    void setRefreshToken(int token) { m_controller->setRefreshToken(token); }
    // The shown texts follow a new interface language at once.
    void setLanguage(DesktopUiLanguage language);
    static int sideMarginFor(int windowWidth);

    // The views of the last build (for tests and the tour).
    DesktopCategoryStrip *categoryStrip() const { return m_strip; }
    QList<DesktopPosterRail *> rails() const { return m_rails; }
    bool showsProgress() const { return m_showsProgress; }

    QCoro::Task<> openContinueWatchingPage();
    QCoro::Task<> openFavoriteItemsPage(QList<MediaItem> items, QString title);

signals:
    void rebuilt();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    QWidget *buildContinueSection(const std::optional<ServerAccess> &access, bool favoritesTab);

    AppState &m_appState;
    DesktopLibraryPageActions m_actions;
    DesktopLibraryController *m_controller;
    DeferredCall m_rebuildLater{this, [this] { rebuild(); }};
    int m_builtMargin = -1;
    DesktopCategoryStrip *m_strip = nullptr;
    QList<DesktopPosterRail *> m_rails;
    bool m_showsProgress = false;
};

} // namespace tavimo
