/*
 * Turns user input into navigation steps, detail loading, playback, pushed pages and server
 * actions, and tells the view through signals what to render. When a detail opens, a back request
 * is handled or a server is chosen, m_nav changes first, syncDetailViewModel then matches the view
 * model to it, and changed goes out last, so a listener reads both in agreement. Longer work runs
 * in coroutines, and those that use the controller after waiting hold a QPointer to it, since it
 * may be destroyed meanwhile. Pages get callbacks guarded the same way.
 */
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"

#include "app/desktop_ui/models/desktop_failure_text.h"
#include "app/desktop_ui/pages/detail/external_mpv_handoff.h"
#include "app/desktop_ui/view_models/desktop_detail_view_model.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/desktop_theme_extension.h"

#include <QPointer>

#include <cmath>

namespace tavimo {

namespace {
// Either sign is enough: an error code, or a message that is more than white space.
bool hasRecordedError(const ServerProfile &p)
{
    return p.lastErrorCode.has_value() || !p.lastErrorMessage.value_or(QString()).trimmed().isEmpty();
}
} // namespace

DesktopWorkspaceController::DesktopWorkspaceController(AppState &appState, DesktopWorkspacePages pages,
                                                       QObject *parent)
    : QObject(parent), m_appState(appState), m_pages(std::move(pages))
{
    startGuarded(loadMediaStats());
}

DesktopWorkspaceController::~DesktopWorkspaceController() { releaseDetailViewModel(); }

// Read from the settings on each call, so texts picked after a language change follow it without
// any state to update here.
DesktopUiLanguage DesktopWorkspaceController::language() const
{
    return desktopUiLanguageFromCode(m_appState.settings().desktopUiLanguage);
}

QString DesktopWorkspaceController::pick(const QString &english, const QString &chinese) const
{
    return DesktopUiLanguageX::pick(language(), english, chinese);
}

QString DesktopWorkspaceController::title() const
{
    switch (m_nav.section()) {
    case DesktopSection::detail:
        // Until the view model has a name to give, the general title stands in.
        if (m_detailViewModel && !m_detailViewModel->detail().name.isEmpty())
            return m_detailViewModel->detail().name;
        return pick(u"Media Detail"_qs, u"详情"_qs);
    case DesktopSection::search: return pick(u"Search"_qs, u"搜索"_qs);
    case DesktopSection::library:
        return m_nav.homeTab() == DesktopHomeTab::home ? pick(u"Home"_qs, u"主页"_qs) : pick(u"Favorites"_qs, u"喜欢"_qs);
    }
    return {};
}

QString DesktopWorkspaceController::sectionKey() const
{
    switch (m_nav.section()) {
    case DesktopSection::library: return u"library-"_qs + toId(m_nav.homeTab());
    // The token is part of the key, so refreshing the same query builds a new view: "abc" goes
    // from "search:abc-0" to "search:abc-1" after one refresh.
    case DesktopSection::search: return u"search:"_qs + m_nav.searchQuery() + u'-' + QString::number(m_refreshToken);
    case DesktopSection::detail:
        // One view per view model: every opened detail, also of the item on show, builds anew.
        return m_detailViewModel ? u"detail#"_qs + QString::number(m_viewModelSerial) : u"detail:none"_qs;
    }
    return {};
}

QString DesktopWorkspaceController::serverSubtitleText(const ServerProfile &profile)
{
    return profile.remark.value_or(QString()).trimmed();
}

QList<DesktopSidebarServer> DesktopWorkspaceController::sidebarServers() const
{
    QList<DesktopSidebarServer> rows;
    for (const ServerProfile &p : m_appState.servers()) {
        // A blank name is replaced by the base URL, so the row has something to read. The last
        // field is the opposite of a recorded error.
        rows.append(DesktopSidebarServer{p.id, p.name.trimmed().isEmpty() ? p.baseUrl : p.name, serverSubtitleText(p),
                                         p.serverType, p.iconUrl, !hasRecordedError(p)});
    }
    return rows;
}

std::pair<QColor, QColor> DesktopWorkspaceController::gradientColors(const DesktopThemeExtension &palette) const
{
    const bool detail = m_nav.section() == DesktopSection::detail;
    QColor start = detail ? palette.background : palette.backgroundGradientStart;
    QColor end = detail ? palette.background : palette.backgroundGradientEnd;
    const AppSettings &s = m_appState.settings();
    if (!s.desktopBackgroundImage.trimmed().isEmpty()) {
        // With a background image set, the gradient lets it through by the chosen opacity: 0.3
        // leaves the gradient at alpha 0.7, and 1 makes it fully transparent. Values outside 0 to
        // 1 are clamped first.
        const double alpha = std::clamp(1 - std::clamp(s.desktopBackgroundOpacity, 0.0, 1.0), 0.0, 1.0);
        start = desktopAlpha(start, alpha);
        end = desktopAlpha(end, alpha);
    }
    return {start, end};
}

// ---- Sections and back

void DesktopWorkspaceController::releaseDetailViewModel()
{
    // Dropping the pointer alone would not stop the model, because the detail view may share it.
    // The release call tells it that the workspace is done with it, and playCurrentDetail checks
    // for that after playback.
    if (m_detailViewModel)
        m_detailViewModel->release();
    m_detailViewModel.reset();
}

void DesktopWorkspaceController::syncDetailViewModel()
{
    const auto &detail = m_nav.detail();
    if (!detail) {
        releaseDetailViewModel();
        return;
    }
    // Serials are compared, not items: opening the item on show again raises the serial and so
    // gets a new model, while a call after an unrelated step keeps the present one.
    if (m_detailViewModel && m_viewModelSerial == m_nav.detailSerial())
        return;
    releaseDetailViewModel();
    m_viewModelSerial = m_nav.detailSerial();
    m_detailViewModel = std::make_shared<DesktopDetailViewModel>(m_appState, detail->item, detail->server);
    // The history records what the detail showed last.
    std::weak_ptr<DesktopDetailViewModel> weak = m_detailViewModel;
    QPointer<DesktopWorkspaceController> self(this);
    // The connection belongs to the view model, so capturing a shared pointer in it would keep the
    // model alive through its own connection. The weak pointer avoids that, and the comparison
    // ignores signals from a model that has since been replaced.
    connect(m_detailViewModel.get(), &DesktopDetailViewModel::changed, this, [this, weak] {
        const auto vm = weak.lock();
        if (!vm || vm != m_detailViewModel)
            return;
        // Navigation takes the loaded item only if its id equals that of the current detail, so an
        // entry later pushed to the history carries the loaded data.
        m_nav.updateDetailItem(vm->detail().id, vm->detail());
        emit changed();
    });
    startGuarded(m_detailViewModel->load(true));
}

void DesktopWorkspaceController::openDetail(const MediaItem &item, const std::optional<ServerProfile> &server)
{
    openDetailInternal(item, {}, server);
}

void DesktopWorkspaceController::openDetailInternal(const MediaItem &item,
                                                    DesktopWorkspaceNavigation::OpenDetailOptions options,
                                                    const std::optional<ServerProfile> &server)
{
    // Nothing was opened for a blank id, so neither the model nor the view needs to hear of it.
    if (!m_nav.openDetail(item, server, options))
        return;
    syncDetailViewModel();
    emit changed();
}

void DesktopWorkspaceController::onBackRequested() { startGuarded(handleBackRequested()); }

QCoro::Task<> DesktopWorkspaceController::handleBackRequested()
{
    // Navigation has already taken the step when this returns. The model and the view catch up
    // before the waiting part, so the detail is off the workspace by the time a library items page
    // reopens or the server is left.
    const DesktopWorkspaceNavigation::BackResult result = m_nav.back();
    syncDetailViewModel();
    emit changed();
    using Step = DesktopWorkspaceNavigation::BackStep;
    if (result.step == Step::reopenLibraryItems && result.reopenTarget) {
        co_await openLibraryItems(result.reopenTarget->parentId, result.reopenTarget->title);
    } else if (result.step == Step::leaveServer) {
        co_await m_appState.serverSessions().leaveServer();
    }
}

void DesktopWorkspaceController::handleSearchSubmitted(const QString &text)
{
    // The query comes back trimmed and is sent to the search box, so " abc " typed there is
    // replaced by "abc".
    const QString query = m_nav.submitSearch(text);
    emit searchTextReplaced(query);
    emit changed();
}

// Typing stores the text but emits nothing, so the view is not asked to re-render for each
// keystroke.
void DesktopWorkspaceController::handleSearchChanged(const QString &text) { m_nav.changeSearch(text); }

void DesktopWorkspaceController::handleHomeTabChanged(DesktopHomeTab tab)
{
    m_nav.chooseHomeTab(tab);
    emit changed();
}

void DesktopWorkspaceController::toggleSidebar()
{
    m_nav.toggleSidebar();
    emit changed();
}

void DesktopWorkspaceController::hideSidebar()
{
    if (m_nav.hideSidebar())
        emit changed();
}

void DesktopWorkspaceController::handleServerSelected(const QString &id)
{
    startGuarded(handleServerSelectedInternal(id));
}

// Returns the workspace to its home and enters the chosen server if it is not the active one. The
// id is taken by value because the coroutine can outlive the string the caller passed by
// reference.
QCoro::Task<> DesktopWorkspaceController::handleServerSelectedInternal(QString id)
{
    const std::optional<ServerProfile> server = m_appState.serverById(id);
    if (!server)
        co_return;
    // A server with a recorded error is reported and not entered, and the workspace stays where it
    // is. Without a message, the error code is shown, or 0 if there is none either.
    if (hasRecordedError(*server)) {
        const QString message =
            wordedStoredFailure(server->lastErrorMessage.value_or(QString()).trimmed(), failureLanguageOf(language()));
        showInfo(message.isEmpty() ? u"服务器不可用（"_qs + QString::number(server->lastErrorCode.value_or(0)) + u"）"_qs
                                   : message);
        co_return;
    }
    // Home comes first, so the detail of the previous server is released before the new one is
    // entered. Choosing the active server ends after this step.
    m_nav.returnHomeForServerChoice();
    syncDetailViewModel();
    emit changed();
    if (m_appState.activeServerId() == id)
        co_return;
    QPointer<DesktopWorkspaceController> self(this);
    const bool entered = co_await m_appState.serverSessions().enterServer(id);
    // The pointer check has to stand before any member is used below, as the controller may be
    // gone once entering completes. Success needs no message.
    if (entered || !self)
        co_return;
    // The profile is read again because the copy above dates from before the attempt and lacks the
    // failure recorded since. If it has no message, the application's error is used, and if that
    // is blank too, nothing is shown.
    const std::optional<ServerProfile> after = m_appState.serverById(id);
    QString text = after ? after->lastErrorMessage.value_or(QString()) : QString();
    if (text.trimmed().isEmpty())
        text = m_appState.error();
    if (!text.trimmed().isEmpty())
        showInfo(wordedStoredFailure(text.trimmed(), failureLanguageOf(language())));
}

void DesktopWorkspaceController::handleContentScroll(double delta, double pixels)
{
    // At the top of the content, or above it when the position is negative, the bar is shown in
    // full whatever the delta. Elsewhere the delta moves it by a share.
    const bool changedVisibility = pixels <= 0 ? m_nav.setTopBarVisibility(1) : m_nav.scrollBy(delta);
    if (changedVisibility)
        emit changed();
}

// ---- Actions

void DesktopWorkspaceController::onPlayCurrentDetail() { startGuarded(playCurrentDetail()); }

std::optional<MediaItem> DesktopWorkspaceController::resolvePlayableItem(const DesktopDetailViewModel &viewModel)
{
    return resolvePlayableItem(viewModel.detail(), viewModel.episodes());
}

std::optional<MediaItem> DesktopWorkspaceController::resolvePlayableItem(const MediaItem &detail,
                                                                         const QList<MediaItem> &episodes)
{
    // The order of the arguments is reversed here: the episodes go first.
    return external_mpv::resolvePlayableItem(episodes, detail);
}

// Ten ticks make one microsecond, so 15 ticks become 1.5 and round to 2, and 600000000 ticks
// become one minute.
std::chrono::microseconds DesktopWorkspaceController::ticksToDuration(qint64 ticks)
{
    // std::round rounds halves away from zero.
    return std::chrono::microseconds(qint64(std::round(double(ticks) / 10.0)));
}

QCoro::Task<> DesktopWorkspaceController::playCurrentDetail()
{
    // The local shared pointer keeps this model alive through playback, even if the user opens
    // another detail and m_detailViewModel moves on.
    const std::shared_ptr<DesktopDetailViewModel> viewModel = m_detailViewModel;
    if (!viewModel)
        co_return;
    const std::optional<MediaItem> item = resolvePlayableItem(*viewModel);
    if (!item) {
        showInfo(u"No playable media found for this item"_qs);
        co_return;
    }
    DesktopPlayRequest request;
    request.title = item->name;
    request.itemId = item->id;
    request.server = viewModel->server();
    // Without a saved position the start position is left unset.
    if (item->playbackPositionTicks >= 1)
        request.startPosition = ticksToDuration(item->playbackPositionTicks);
    QPointer<DesktopWorkspaceController> self(this);
    // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
    QCoro::Task<> playing = m_pages.playNetwork(request, DesktopPageTransitionStyle::push);
    co_await std::move(playing);
    // The model is loaded again after playback, unless the controller is gone or the model was
    // released meanwhile, when no workspace shows it any more.
    if (!self || viewModel->released())
        co_return;
    co_await viewModel->load(true);
}

// Opens the items page of a library and remembers it as the place that back from a detail returns
// to. A blank id does nothing.
QCoro::Task<> DesktopWorkspaceController::openLibraryItems(QString parentId, QString title)
{
    const QString id = parentId.trimmed();
    if (id.isEmpty())
        co_return;
    if (title.trimmed().isEmpty())
        title = pick(u"Library"_qs, u"媒体库"_qs);
    DesktopLibraryItemsBackTarget target;
    target.parentId = id;
    target.title = title;
    // The target must be set before the page opens, because an item can be picked while the page
    // is still being awaited. That pick opens a detail with fromLibraryItems set, which makes
    // navigation keep the target.
    m_nav.setLibraryItemsBackTarget(target);
    QPointer<DesktopWorkspaceController> self(this);
    // The builder is copied out of m_pages so that the page lambda holds all it needs and does not
    // reach back into the controller.
    auto build = m_pages.libraryItems;
    const auto onOpenItem = [self](const MediaItem &item) {
        if (self)
            self->openDetailInternal(item, {true, true, DesktopSectionTransition::push});
    };
    const DesktopWorkspacePages::Builder page = [build, id, title, onOpenItem] { return build(id, title, onOpenItem); };
    const QVariant result = co_await openPage(page, DesktopPageTransitionStyle::push);
    if (!self)
        co_return;
    // The target stays only if the page closed by opening an item. On any other close it is
    // forgotten, but just when it still equals this one, so that a target set later by another
    // page survives.
    if (result.toString() != libraryItemsOpenedItem)
        m_nav.clearLibraryItemsBackTargetIf(target);
}

QCoro::Task<QVariant> DesktopWorkspaceController::openPage(DesktopWorkspacePages::Builder build,
                                                           DesktopPageTransitionStyle style)
{
    // Without an opener the page is skipped, and the caller gets an invalid value instead of a
    // result.
    if (!m_pages.open)
        co_return QVariant();
    co_return co_await m_pages.open(std::move(build), style);
}

QCoro::Task<> DesktopWorkspaceController::openSettings()
{
    co_await openPage(m_pages.settings, DesktopPageTransitionStyle::stack);
}

QCoro::Task<> DesktopWorkspaceController::openLibraryManager()
{
    co_await openPage(m_pages.libraryManager, DesktopPageTransitionStyle::stack);
}

QCoro::Task<> DesktopWorkspaceController::openRouteManager()
{
    if (!m_pages.routeManager)
        co_return;
    // An empty profile is passed on purpose: it asks for the active server, while
    // openServerRouteManager passes a saved one.
    const std::optional<ServerProfile> active;
    const DesktopWorkspaceHooks lent = hooks();
    QCoro::Task<> managing = m_pages.routeManager(active, lent);
    co_await std::move(managing);
}

QCoro::Task<> DesktopWorkspaceController::openServerRouteManager(QString id)
{
    const std::optional<ServerProfile> server = m_appState.serverById(id);
    if (!server || !m_pages.routeManager)
        co_return;
    const DesktopWorkspaceHooks lent = hooks();
    QCoro::Task<> managing = m_pages.routeManager(server, lent);
    co_await std::move(managing);
}

void DesktopWorkspaceController::handleSidebarServerAction(const QString &id, DesktopSidebarServerAction action)
{
    switch (action) {
    case DesktopSidebarServerAction::editIcon: startGuarded(editServerIcon(id)); break;
    case DesktopSidebarServerAction::editRemark: startGuarded(editServerRemark(id)); break;
    case DesktopSidebarServerAction::editPassword: startGuarded(editServerPassword(id)); break;
    case DesktopSidebarServerAction::editRoute: startGuarded(editServerRoute(id)); break;
    case DesktopSidebarServerAction::deleteServer: startGuarded(deleteServer(id)); break;
    }
}

QCoro::Task<> DesktopWorkspaceController::runServerAction(QString id, DesktopSidebarServerAction action)
{
    // The server may have gone since the menu opened.
    const std::optional<ServerProfile> server = m_appState.serverById(id);
    if (!server || !m_pages.serverAction)
        co_return;
    const DesktopWorkspaceHooks lent = hooks();
    QCoro::Task<> acting = m_pages.serverAction(*server, action, lent);
    co_await std::move(acting);
}

// This and its siblings are plain functions, not coroutines: they hand back the task of
// runServerAction, which owns the id.
QCoro::Task<> DesktopWorkspaceController::editServerIcon(QString id)
{
    return runServerAction(std::move(id), DesktopSidebarServerAction::editIcon);
}

QCoro::Task<> DesktopWorkspaceController::editServerRemark(QString id)
{
    return runServerAction(std::move(id), DesktopSidebarServerAction::editRemark);
}

QCoro::Task<> DesktopWorkspaceController::editServerPassword(QString id)
{
    return runServerAction(std::move(id), DesktopSidebarServerAction::editPassword);
}

// Routes have their own page, so this one goes to the route manager and not through the
// serverAction hook.
QCoro::Task<> DesktopWorkspaceController::editServerRoute(QString id) { return openServerRouteManager(std::move(id)); }

QCoro::Task<> DesktopWorkspaceController::deleteServer(QString id)
{
    return runServerAction(std::move(id), DesktopSidebarServerAction::deleteServer);
}

void DesktopWorkspaceController::refreshCurrentPage()
{
    // The token rises before changed is emitted, so that a listener already sees the new search
    // key. A detail keeps its key and view, and its model reloads in place instead.
    ++m_refreshToken;
    emit changed();
    if (m_nav.section() == DesktopSection::detail && m_detailViewModel)
        startGuarded(m_detailViewModel->load(true));
    startGuarded(loadMediaStats(true));
}

QCoro::Task<> DesktopWorkspaceController::loadMediaStats(bool forceRefresh)
{
    // Only the latest request may write its result. If a refresh starts request 2 while request 1
    // is still running, the answer to 1 is dropped below, and the loading flag stays set until 2
    // ends.
    const int requestId = ++m_mediaStatsRequestId;
    m_loadingMediaStats = true;
    emit changed();
    QPointer<DesktopWorkspaceController> self(this);
    std::optional<MediaStats> stats;
    try {
        stats = co_await m_appState.content().loadMediaStats(forceRefresh);
    } catch (const std::exception &) {
        // The counts keep their previous value; nothing is reported.
    }
    // The pointer is tested first, since comparing the id reads a member.
    if (!self || requestId != m_mediaStatsRequestId)
        co_return;
    if (stats)
        m_mediaStats = stats;
    // Reached after a failure too, so the loading state ends even when no new counts arrived.
    m_loadingMediaStats = false;
    emit changed();
}

void DesktopWorkspaceController::showInfo(const QString &text) { emit info(text); }

namespace {

// The pointer is a parameter so that the coroutine keeps its own copy. Were the hook's lambda
// itself the coroutine, it would read its capture from the lambda object, which may be gone when
// it resumes.
QCoro::Task<> reloadStatsOf(QPointer<DesktopWorkspaceController> workspace)
{
    if (workspace)
        co_await workspace->loadMediaStats(true);
}

} // namespace

// The hooks may outlive the controller: both check the guarded pointer when called and do nothing
// once it is gone.
DesktopWorkspaceHooks DesktopWorkspaceController::hooks()
{
    QPointer<DesktopWorkspaceController> self(this);
    DesktopWorkspaceHooks lent;
    lent.showInfo = [self](const QString &text) {
        if (self)
            self->showInfo(text);
    };
    lent.reloadMediaStats = [self] { return reloadStatsOf(self); };
    return lent;
}

} // namespace tavimo
