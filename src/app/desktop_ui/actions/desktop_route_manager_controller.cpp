/*
 * Runs a route list in one of two modes: without m_serverId it reads and changes the active server
 * through AppState, with it just that saved server. rows() builds the list anew on each call from
 * the current address, the custom routes and the advertised ones, which in per-server mode are
 * what refreshPluginDomains() left in m_fetched. Changes go through the state's server editor; the
 * view hears of them by changed(), relayed from AppState in the first mode and emitted here in the
 * second. Coroutines that use members after a wait first check a QPointer to the controller.
 */
#include "app/desktop_ui/actions/desktop_route_manager_controller.h"

#include "app/desktop_ui/actions/desktop_active_server_reload.h"
#include "app/desktop_ui/models/desktop_failure_text.h"
#include "core/app_diagnostics_logger.h"
#include "core/failure_message.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "state/route_entries.h"
#include "state/server_access.h"

#include <QPointer>
#include <QUrl>

namespace tavimo {

namespace {

// Keeps just name and URL, so that custom and advertised routes reach buildRouteEntries() in the
// same form.
QList<DomainInfo> asDomains(const QList<CustomDomain> &custom)
{
    QList<DomainInfo> out;
    out.reserve(custom.size());
    for (const CustomDomain &route : custom)
        out.append(DomainInfo{route.name, route.url});
    return out;
}

void logFailure(QStringView what, const std::exception_ptr &error)
{
    const QString text = failureText(error);
    const QString message = what.toString() + u" failed";
    AppDiagnosticsLogger::instance().error(u"desktop", message, text);
    qWarning("%s failed: %s", qPrintable(what.toString()), qPrintable(text));
}

// Inside a catch block: the failure as the sheet shows it, in the interface's language.
QString shownFailure(const AppState &state)
{
    return desktopFailureText(std::current_exception(), desktopUiLanguageFromCode(state.settings().desktopUiLanguage));
}

} // namespace

DesktopRouteManagerController::DesktopRouteManagerController(AppState &appState, std::optional<QString> serverId,
                                                             DesktopWorkspaceHooks hooks, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_serverId(std::move(serverId))
    , m_hooks(std::move(hooks))
{
    // The active manager follows every change of the state; the per-server one only its own.
    if (!m_serverId)
        connect(&m_appState, &AppState::changed, this, &DesktopRouteManagerController::changed);
}

QString DesktopRouteManagerController::pick(const QString &english, const QString &chinese) const
{
    return DesktopUiLanguageX::pick(desktopUiLanguageFromCode(m_appState.settings().desktopUiLanguage), english,
                                    chinese);
}

// Can be true in per-server mode alone, once the state no longer knows the saved id.
bool DesktopRouteManagerController::serverGone() const
{
    return m_serverId && !m_appState.serverById(*m_serverId);
}

// The active manager answers true without looking at the server's type; a saved server must still
// exist and be Emby-like.
bool DesktopRouteManagerController::hasServerRoutes() const
{
    if (!m_serverId)
        return true;
    const std::optional<ServerProfile> server = m_appState.serverById(*m_serverId);
    return server && isEmbyLike(server->serverType);
}

QString DesktopRouteManagerController::currentUrl() const
{
    if (!m_serverId)
        return m_appState.baseUrl().value_or(QString());
    const std::optional<ServerProfile> server = m_appState.serverById(*m_serverId);
    return server ? server->baseUrl : QString();
}

QList<DesktopRouteManagerController::Row> DesktopRouteManagerController::rows() const
{
    if (serverGone())
        return {};
    const QString current = currentUrl();
    const QList<CustomDomain> custom =
        m_serverId ? m_appState.serverEditor().customDomainsOfServer(*m_serverId) : m_appState.serverEditor().customDomains();
    const QList<DomainInfo> advertised = m_serverId ? m_fetched : m_appState.domains();
    // An empty address is passed as none, so that it is not taken for a route.
    const std::optional<QString> currentArg = current.isEmpty() ? std::nullopt : std::optional<QString>(current);
    QList<Row> out;
    for (const RouteEntry &entry : buildRouteEntries(currentArg, asDomains(custom), advertised)) {
        Row row;
        row.name = entry.domain.name;
        row.url = entry.domain.url;
        row.isCustom = entry.isCustom;
        // A name of spaces alone counts as missing and the URL becomes the title. With the remark
        // "Home" the subtitle reads "Home | " and then the URL; without one it is the URL alone.
        row.title = row.name.trimmed().isEmpty() ? row.url : row.name.trimmed();
        const std::optional<QString> remark =
            m_serverId ? m_appState.serverEditor().serverDomainRemark(*m_serverId, row.url) : m_appState.serverEditor().domainRemark(row.url);
        row.remark = remark.value_or(QString()).trimmed();
        row.subtitle = row.remark.isEmpty() ? row.url : row.remark + u" | " + row.url;
        row.current = row.url == current;
        // A row that is not custom need not be advertised, since the current address is handed to
        // buildRouteEntries() too. Only the advertised side is trimmed here, so the match relies
        // on row.url having no outer spaces.
        const bool advertisedRoute = std::any_of(advertised.cbegin(), advertised.cend(), [&](const DomainInfo &d) {
            return d.url.trimmed() == row.url;
        });
        row.plainHttpServerRoute = !row.isCustom && advertisedRoute
                                   && QUrl(row.url).scheme().compare(u"http", Qt::CaseInsensitive) == 0;
        out.append(row);
    }
    return out;
}

bool DesktopRouteManagerController::refreshEnabled() const
{
    // The modes have separate busy signs: the state's loading flag here, this controller's
    // m_fetching below.
    if (!m_serverId)
        return !m_appState.loading();
    return !m_fetching && hasServerRoutes();
}

bool DesktopRouteManagerController::showsEmptyText() const
{
    if (!rows().isEmpty())
        return false;
    // While the state loads, the active manager's routes may still arrive, so the text is held
    // back; the per-server one shows it even during a fetch.
    return m_serverId || !m_appState.loading();
}

QString DesktopRouteManagerController::title() const
{
    return m_serverId ? pick(u"Manage routes"_qs, u"修改线路"_qs) : pick(u"Route Manager"_qs, u"线路管理"_qs);
}

QString DesktopRouteManagerController::addTooltip() const
{
    return m_serverId ? pick(u"Add route"_qs, u"添加自定义线路"_qs) : pick(u"Add custom route"_qs, u"添加自定义线路"_qs);
}

QString DesktopRouteManagerController::emptyText() const
{
    return m_serverId ? pick(u"No routes available"_qs, u"暂无可用线路"_qs)
                      : pick(u"No routes available"_qs, u"暂无可用线路（未部署扩展时属于正常情况）"_qs);
}

// The hook is optional; without it the text is dropped.
void DesktopRouteManagerController::info(const QString &text) const
{
    if (m_hooks.showInfo)
        m_hooks.showInfo(text);
}

void DesktopRouteManagerController::start()
{
    // The active manager asks only if the state has no domains and is not loading already. A
    // per-server one asks on every start, as its advertised routes live in this object and not in
    // the state.
    if (!m_serverId) {
        if (m_appState.domains().isEmpty() && !m_appState.loading())
            startGuarded(m_appState.serverSessions().refreshDomains());
        return;
    }
    if (hasServerRoutes())
        startGuarded(refreshPluginDomains());
}

// Does nothing while refreshEnabled() is false, so a second request during a running per-server
// fetch is ignored. A failure is logged in active mode, but kept in m_error in per-server mode.
QCoro::Task<> DesktopRouteManagerController::refresh()
{
    if (!refreshEnabled())
        co_return;
    if (m_serverId) {
        co_await refreshPluginDomains();
        co_return;
    }
    try {
        QCoro::Task<> refreshing = m_appState.serverSessions().refreshDomains();
        co_await std::move(refreshing);
    } catch (...) {
        logFailure(u"Route refresh", std::current_exception());
    }
}

QCoro::Task<> DesktopRouteManagerController::refreshPluginDomains()
{
    if (!m_serverId || !hasServerRoutes())
        co_return;
    const std::optional<ServerProfile> server = m_appState.serverById(*m_serverId);
    // Only this server's own address, token and user: never the active server's.
    std::optional<ServerAccess> access = resolveServerAccess(m_appState, server);
    // Without access nothing can be fetched, so routes and error of an earlier fetch are cleared
    // rather than left standing.
    if (!access) {
        m_fetching = false;
        m_fetched.clear();
        m_error.clear();
        emit changed();
        co_return;
    }
    // Set before changed() is emitted, so that listeners already see refreshEnabled() as false.
    m_fetching = true;
    m_error.clear();
    emit changed();
    QPointer<DesktopRouteManagerController> self(this);
    try {
        // This copy and access live in the coroutine's frame and so last through the wait,
        // whatever happens to the state's own profile.
        const ServerAuthSession session = access->session;
        QCoro::Task<QList<DomainInfo>> fetching = access->adapter->fetchDomains(session);
        QList<DomainInfo> fetched = co_await std::move(fetching);
        if (!self)
            co_return;
        m_fetched = std::move(fetched);
    } catch (...) {
        if (!self)
            co_return;
        // m_fetched is left alone, so the routes of the last successful fetch stay listed beside
        // the error.
        m_error = shownFailure(m_appState);
    }
    // Reached after success and failure alike; were it skipped, refreshEnabled() would stay false.
    m_fetching = false;
    emit changed();
}

QCoro::Task<> DesktopRouteManagerController::reloadActive()
{
    // The state outlives the sheet, which the user may close while this runs.
    QCoro::Task<> reloading = reloadActiveServerContent(m_appState, this, m_hooks.reloadMediaStats);
    co_await std::move(reloading);
}

// In active mode true means the route is in effect, either because it was current already or
// because the switch succeeded, and false that the switch failed. Per-server mode returns false on
// every path. The URL is taken by value so that the coroutine owns it while it waits.
QCoro::Task<bool> DesktopRouteManagerController::choose(QString url)
{
    QPointer<DesktopRouteManagerController> self(this);
    if (!m_serverId) {
        if (url == currentUrl())
            co_return true;
        try {
            QCoro::Task<> switching = m_appState.serverEditor().setBaseUrl(url);
            co_await std::move(switching);
        } catch (...) {
            // The sheet stays open; the failure is only logged.
            logFailure(u"Route switch", std::current_exception());
            co_return false;
        }
        // The switch is done even though the controller is gone; only the reload is left out.
        if (!self)
            co_return true;
        // Has its own try block so that a failed reload does not turn a completed switch into
        // false.
        try {
            QCoro::Task<> reloading = reloadActive();
            co_await std::move(reloading);
        } catch (...) {
            // AppState keeps the reload's error; the switch itself is done.
            logFailure(u"Reload after route switch", std::current_exception());
        }
        co_return true;
    }

    if (url == currentUrl())
        co_return false;
    // The id and the state are taken out of the members before the first wait, so that later steps
    // need not read them through the controller.
    const QString serverId = *m_serverId;
    AppState &state = m_appState;
    try {
        QCoro::Task<> switching = state.serverEditor().updateServerRoute(serverId, url);
        co_await std::move(switching);
        if (!self)
            co_return false;
        // Looked up again after the wait, since the server may have been removed or another made
        // active meanwhile. Only a route change on the active, Emby-like server calls for new
        // domains and content; otherwise redrawing the rows is enough.
        const std::optional<ServerProfile> server = state.serverById(serverId);
        if (server && state.activeServerId() == serverId && isEmbyLike(server->serverType)) {
            QCoro::Task<> domains = state.serverSessions().refreshDomains();
            co_await std::move(domains);
            if (!self)
                co_return false;
            QCoro::Task<> reloading = reloadActive();
            co_await std::move(reloading);
            // No changed() follows here, because refreshPluginDomains() emits it around its fetch.
            if (self) {
                QCoro::Task<> fetching = refreshPluginDomains();
                co_await std::move(fetching);
            }
        } else if (self) {
            emit changed();
        }
    } catch (...) {
        // Errors of the later refresh and reload land here too, when the route may already be
        // switched; changed() lets the view read the address that now holds.
        if (self) {
            info(shownFailure(m_appState));
            emit changed();
        }
    }
    co_return false;
}

// Adds to the saved server or to the active one, depending on the mode. A failure is passed to the
// info hook and does not reach the caller.
QCoro::Task<> DesktopRouteManagerController::addRoute(QString name, QString url, QString remark)
{
    const std::optional<QString> remarkArg = remark.isEmpty() ? std::nullopt : std::optional<QString>(remark);
    QPointer<DesktopRouteManagerController> self(this);
    try {
        if (m_serverId) {
            const QString serverId = *m_serverId;
            QCoro::Task<> adding = m_appState.serverEditor().addCustomDomainForServer(name, remarkArg, serverId, url);
            co_await std::move(adding);
        } else {
            QCoro::Task<> adding = m_appState.serverEditor().addCustomDomain(name, remarkArg, url);
            co_await std::move(adding);
        }
    } catch (...) {
        if (self)
            info(shownFailure(m_appState));
    }
    // In active mode the signal comes from AppState::changed, so it is not emitted a second time
    // here.
    if (self && m_serverId)
        emit changed();
}

// Works in per-server mode only and returns at once otherwise. The entry is found by oldUrl, which
// allows the URL itself to be changed along with name and remark.
QCoro::Task<> DesktopRouteManagerController::editRoute(QString oldUrl, QString name, QString url, QString remark)
{
    if (!m_serverId)
        co_return;
    const QString serverId = *m_serverId;
    const std::optional<QString> remarkArg = remark.isEmpty() ? std::nullopt : std::optional<QString>(remark);
    QPointer<DesktopRouteManagerController> self(this);
    try {
        QCoro::Task<> editing = m_appState.serverEditor().updateCustomDomainForServer(serverId, name, oldUrl, remarkArg, url);
        co_await std::move(editing);
    } catch (...) {
        if (self)
            info(shownFailure(m_appState));
    }
    if (self)
        emit changed();
}

// Unlike adding and editing, a failed removal is only logged, and the user gets no message.
QCoro::Task<> DesktopRouteManagerController::removeRoute(QString url)
{
    QPointer<DesktopRouteManagerController> self(this);
    try {
        if (m_serverId) {
            const QString serverId = *m_serverId;
            QCoro::Task<> removing = m_appState.serverEditor().removeCustomDomainForServer(serverId, url);
            co_await std::move(removing);
        } else {
            QCoro::Task<> removing = m_appState.serverEditor().removeCustomDomain(url);
            co_await std::move(removing);
        }
    } catch (...) {
        logFailure(u"Route removal", std::current_exception());
    }
    if (self && m_serverId)
        emit changed();
}

QCoro::Task<> DesktopRouteManagerController::setRemark(QString url, QString remark)
{
    if (!m_serverId)
        co_return;
    const QString serverId = *m_serverId;
    // Clearing the field, or leaving just spaces in it, passes no remark at all; any other text
    // goes on untrimmed, and rows() trims it for display.
    const std::optional<QString> remarkArg =
        remark.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(remark);
    QPointer<DesktopRouteManagerController> self(this);
    try {
        QCoro::Task<> saving = m_appState.serverEditor().setServerDomainRemark(serverId, url, remarkArg);
        co_await std::move(saving);
    } catch (...) {
        logFailure(u"Route remark", std::current_exception());
    }
    // Emitted after a failure as well, so that the view shows what the state really holds.
    if (self)
        emit changed();
}

} // namespace tavimo
