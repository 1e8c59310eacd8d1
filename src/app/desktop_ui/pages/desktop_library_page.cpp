/*
 * Builds the scrolling home page by replacing its whole widget column with a new one made from the
 * controller and AppState. Change signals from either, and a resize that alters the side margin,
 * only request a rebuild; the constructor and a language switch rebuild at once. User actions
 * leave through the callbacks given to the constructor or go into the controller, whose changed()
 * leads to the next rebuild. Pages pushed from here receive copies and a guarded controller
 * pointer, so they do not depend on this page staying alive.
 */
#include "app/desktop_ui/pages/desktop_library_page.h"

#include "app/desktop_ui/pages/desktop_continue_watching_page.h"
#include "app/desktop_ui/pages/desktop_favorites_items_page.h"
#include "app/desktop_ui/pages/desktop_home_sections.h"
#include "app/desktop_ui/pages/desktop_palette_text.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/snack_bar.h"

#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tavimo {

namespace {
// The scrolled column over the decorative background.
class HomeCanvas : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Uses the canvas's full rect, so the background spans the whole column and scrolls with it
    // instead of staying fixed to the viewport.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintDesktopDecorativeBackground(p, rect(), this);
    }
};

QProgressBar *spinner()
{
    auto *bar = new QProgressBar;
    // An equal minimum and maximum puts QProgressBar into its busy state, without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(160, 4);
    return bar;
}
} // namespace

DesktopLibraryPage::DesktopLibraryPage(AppState &appState, DesktopHomeTab tab, DesktopUiLanguage language,
                                       int refreshToken, DesktopLibraryPageActions actions, QWidget *parent)
    : QScrollArea(parent), m_appState(appState), m_actions(std::move(actions)),
      m_controller(new DesktopLibraryController(appState, tab, language, this))
{
    setObjectName(u"desktopLibraryPage"_qs);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // The first token is only recorded, so this starts no load; start() below does that. Passing
    // it later, after another token, would force a reload.
    m_controller->setRefreshToken(refreshToken);
    // Connected before start(), because the loads may emit changed() before their first wait.
    connect(m_controller, &DesktopLibraryController::changed, this, &DesktopLibraryPage::scheduleRebuild);
    connect(&appState, &AppState::changed, this, &DesktopLibraryPage::scheduleRebuild);
    connect(m_controller, &DesktopLibraryController::message, this, [this](const QString &text, int ms) {
        // A page that is not visible drops the message; it is not kept for later.
        if (!isVisible())
            return;
        QWidget *bar = SnackBar::show(this, text);
        // A duration shorter than the snack bar's own removes it early, while a longer one leaves
        // the bar's own timing in place. With the bar as context, the timer does nothing if the
        // bar has already gone.
        if (bar && ms < SnackBar::durationMs)
            QTimer::singleShot(ms, bar, &QWidget::deleteLater);
    });
    m_controller->start();
    // Fills the page straight away instead of leaving it empty until a requested rebuild runs.
    rebuild();
}

// Steps by window width: 1359 gives 24, 1360 gives 28. Within a step the margin is constant, which
// lets resizeEvent() skip most rebuilds.
int DesktopLibraryPage::sideMarginFor(int w)
{
    return w >= 1700 ? 34 : w >= 1360 ? 28 : w >= 1080 ? 24 : 18;
}

void DesktopLibraryPage::scheduleRebuild()
{
    m_rebuildLater.request();
}

void DesktopLibraryPage::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // Measures the window, not this widget, just as rebuild() does; the two must agree or the
    // comparison with m_builtMargin would keep asking for rebuilds.
    if (sideMarginFor(window()->width()) != m_builtMargin)
        scheduleRebuild();
}

void DesktopLibraryPage::setLanguage(DesktopUiLanguage language)
{
    if (language == m_controller->language())
        return;
    // The controller emits nothing for a language change, so the rebuild has to be called here.
    m_controller->setLanguage(language);
    rebuild();
}

void DesktopLibraryPage::rebuild()
{
    DesktopLibraryController *c = m_controller;
    const DesktopUiLanguage lang = c->language();
    // Taken before the column is swapped and put back at the end, so a refresh does not throw the
    // user back to the top.
    const int scrollValue = verticalScrollBar()->value();
    // These point into the old column, which is about to go. The strip stays null while only the
    // spinner is shown.
    m_strip = nullptr;
    m_rails.clear();

    auto *canvas = new HomeCanvas;
    canvas->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(canvas);
    m_builtMargin = sideMarginFor(window()->width());
    column->setContentsMargins(m_builtMargin, 0, m_builtMargin, 44);
    column->setSpacing(0);

    // Resolved once per build, so the strip and the rails all work with the same access.
    const std::optional<ServerAccess> access = resolveServerAccess(m_appState);
    const QList<LibraryInfo> libraries = c->visibleLibraries();
    const std::optional<QString> error = c->shownError();
    // The spinner replaces the page only when there is no library to show; a refresh with visible
    // libraries leaves them on screen.
    m_showsProgress = c->loading() && libraries.isEmpty();
    if (m_showsProgress) {
        column->addStretch(1);
        column->addWidget(spinner(), 0, Qt::AlignCenter);
        column->addStretch(1);
    } else {
        const bool favoritesTab = c->tab() == DesktopHomeTab::favorites;
        QPointer<DesktopLibraryPage> self(this);
        if (error) {
            // Forced, so the retry fetches the libraries again as well as the home sections.
            column->addWidget(new DesktopErrorBanner(*error, [c] { startGuarded(c->bootstrap(true)); }, lang));
            column->addSpacing(24);
        }
        m_strip = new DesktopCategoryStrip(
            libraries, [c](const LibraryInfo &l) { return c->librarySection(l.id); }, access, lang,
            [this, lang](const LibraryInfo &library) {
                const QString title = library.name.trimmed().isEmpty()
                                          ? DesktopUiLanguageX::pick(lang, u"Library"_qs, u"媒体库"_qs)
                                          : library.name;
                if (m_actions.openLibraryItems)
                    startGuarded(m_actions.openLibraryItems(library.id, title));
            });
        column->addWidget(m_strip);
        column->addSpacing(32);
        // With no favourites at all, the box takes the place of the continue section, and the loop
        // below adds no rails because every library filters down to nothing.
        if (favoritesTab && c->favoriteIds().isEmpty())
            column->addWidget(new DesktopFavoritesEmptyBox(lang));
        else if (QWidget *cont = buildContinueSection(access, favoritesTab))
            column->addWidget(cont);

        for (const LibraryInfo &library : libraries) {
            QList<MediaItem> items = c->librarySection(library.id);
            // The favourites tab leaves out libraries without a match, whereas the home tab keeps
            // a rail even for an empty library.
            if (favoritesTab) {
                items = c->applyActiveTabFilter(items);
                if (items.isEmpty())
                    continue;
            }
            const QString name = library.name.trimmed().isEmpty()
                                     ? DesktopUiLanguageX::pick(lang, u"Library"_qs, u"媒体库"_qs)
                                     : library.name;
            DesktopPosterRailInputs in;
            // A nameless library is headed "Category" on its rail, while the page opened from it
            // is titled "Library" through name above.
            in.title = library.name.trimmed().isEmpty() ? DesktopUiLanguageX::pick(lang, u"Category"_qs, u"分类"_qs)
                                                        : library.name;
            in.items = items;
            in.access = access;
            in.language = lang;
            in.onOpen = m_actions.openItem;
            in.isFavorite = [c](const QString &id) { return c->isFavorite(id); };
            in.toggleFavorite = [c](const QString &id) { c->toggleFavorite(id); };
            // An empty rail gets no view-all action, so onViewAll stays unset.
            if (!items.isEmpty()) {
                if (favoritesTab) {
                    const QString title = DesktopUiLanguageX::pick(lang, u"Favorites · "_qs, u"喜欢 · "_qs) + name;
                    // Captures the filtered items by value, so the opened page gets the list as it
                    // was at this build.
                    in.onViewAll = [self, items, title] {
                        if (self)
                            startGuarded(self->openFavoriteItemsPage(items, title));
                    };
                } else {
                    const QString id = library.id;
                    in.onViewAll = [self, id, name] {
                        if (self && self->m_actions.openLibraryItems)
                            startGuarded(self->m_actions.openLibraryItems(id, name));
                    };
                }
            }
            in.cardWidth = 160;
            in.aspectRatio = 2.0 / 3.0;
            in.railHeight = 294;
            in.showBadge = true;
            in.showProgress = false;
            in.subtitleLines = 1;
            column->addSpacing(32);
            auto *rail = new DesktopPosterRail(std::move(in));
            m_rails << rail;
            column->addWidget(rail);
        }
        // Reached only once loading is over, since loading without libraries takes the spinner
        // branch.
        if (!favoritesTab && libraries.isEmpty()) {
            column->addSpacing(20);
            column->addWidget(new DesktopPaletteText(
                DesktopUiLanguageX::pick(lang, u"No visible libraries"_qs, u"暂无可见媒体库"_qs), 13,
                DesktopPaletteText::Role::muted));
        }
        column->addStretch(1);
    }
    // takeWidget() hands the old column over to us; setWidget() alone would delete it on the spot.
    // deleteLater() keeps it alive until control returns to the event loop, in case one of its own
    // handlers is still running.
    QWidget *old = takeWidget();
    setWidget(canvas);
    if (old)
        old->deleteLater();
    // Clamped by the scroll bar to its current range, so a value beyond the end of a shorter
    // column is harmless.
    verticalScrollBar()->setValue(scrollValue);
    emit rebuilt();
}

// Returns null only on the favourites tab, when no continue item is a favourite and no first load
// is pending. The home tab always gets a rail, which may be empty or loading. The caller puts the
// widget in its layout.
QWidget *DesktopLibraryPage::buildContinueSection(const std::optional<ServerAccess> &access, bool favoritesTab)
{
    DesktopLibraryController *c = m_controller;
    const DesktopUiLanguage lang = c->language();
    const QList<MediaItem> all = m_appState.content().continueWatching();
    const QList<MediaItem> shown = c->applyActiveTabFilter(all);
    const bool loading = c->continueRailLoading();
    if (favoritesTab && shown.isEmpty() && !loading)
        return nullptr;
    QPointer<DesktopLibraryPage> self(this);
    DesktopPosterRailInputs in;
    in.title = DesktopUiLanguageX::pick(lang, u"Continue"_qs, u"继续观看"_qs);
    in.items = shown;
    in.access = access;
    in.loading = loading;
    in.language = lang;
    in.onOpen = m_actions.openItem;
    in.isFavorite = [c](const QString &id) { return c->isFavorite(id); };
    in.toggleFavorite = [c](const QString &id) { c->toggleFavorite(id); };
    in.playedAction = [c, access](const MediaItem &item) -> std::function<void()> {
        // No action without server access or while a mark for this item is in flight. The
        // controller emits changed() when it enters and leaves the busy state, so the following
        // rebuilds withdraw the action and offer it again.
        if (!access || c->isBusy(item.id))
            return {};
        // The action may be called after the controller has gone, so it holds a guarded pointer
        // plus its own access and item.
        QPointer<DesktopLibraryController> guard(c);
        return [guard, access, item] {
            if (guard)
                startGuarded(guard->toggleContinueWatchingPlayed(*access, item));
        };
    };
    if (!shown.isEmpty()) {
        if (favoritesTab) {
            const QString title = DesktopUiLanguageX::pick(lang, u"Favorites · Continue"_qs, u"喜欢 · 继续观看"_qs);
            in.onViewAll = [self, shown, title] {
                if (self)
                    startGuarded(self->openFavoriteItemsPage(shown, title));
            };
        } else {
            in.onViewAll = [self] {
                if (self)
                    startGuarded(self->openContinueWatchingPage());
            };
        }
    }
    in.cardWidth = 224;
    in.aspectRatio = 16.0 / 9.0;
    in.railHeight = 242;
    in.showBadge = false;
    in.showProgress = true;
    // Both are static, so the rail can call them without any link to the controller.
    in.titleOf = &DesktopLibraryController::continueTitle;
    in.subtitleOf = &DesktopLibraryController::continueSubtitle;
    in.subtitleLines = 2;
    auto *rail = new DesktopPosterRail(std::move(in));
    rail->setObjectName(u"desktopContinueRail"_qs);
    m_rails << rail;
    return rail;
}

namespace {
// Waits for a pushed page to close; holds nothing of the page that pushed it.
QCoro::Task<> untilClosed(QCoro::Task<QVariant> pushing)
{
    co_await std::move(pushing);
}
} // namespace

// Not a coroutine itself: everything needed from the page is read before returning, and the task
// handed back never touches this page again.
QCoro::Task<> DesktopLibraryPage::openContinueWatchingPage()
{
    AppState *state = &m_appState;
    const DesktopUiLanguage lang = m_controller->language();
    const auto open = m_actions.openItem;
    // Without a push action the caller still gets a valid task, one that has already finished.
    if (!m_actions.push)
        return untilClosed([]() -> QCoro::Task<QVariant> { co_return QVariant(); }());
    return untilClosed(m_actions.push([state, lang, open] { return new DesktopContinueWatchingPage(*state, lang, open); },
                                      DesktopPageTransitionStyle::stack));
}

QCoro::Task<> DesktopLibraryPage::openFavoriteItemsPage(QList<MediaItem> items, QString title)
{
    if (items.isEmpty() || !m_actions.push)
        return untilClosed([]() -> QCoro::Task<QVariant> { co_return QVariant(); }());
    AppState *state = &m_appState;
    const DesktopUiLanguage lang = m_controller->language();
    const auto open = m_actions.openItem;
    // Guarded because the pushed page may outlast the controller; then isFavorite answers false
    // and toggling does nothing. While the controller lives, a toggle there changes and stores the
    // same set this page uses.
    QPointer<DesktopLibraryController> c(m_controller);
    DesktopFavoritesItemsPage::Favorites favorites{
        [c](const QString &id) { return c && c->isFavorite(id); },
        [c](const QString &id) {
            if (c)
                c->toggleFavorite(id);
        }};
    // The factory captures only copies and the AppState pointer, so it can run whenever push
    // chooses to call it, as long as the state exists.
    return untilClosed(m_actions.push(
        [state, lang, open, items, title, favorites] {
            return new DesktopFavoritesItemsPage(*state, title, items, lang, favorites, open);
        },
        DesktopPageTransitionStyle::stack));
}

} // namespace tavimo
