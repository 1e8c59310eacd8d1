/*
 * Carries out route and login maintenance through the application state's editor and session
 * services and reports results as snack texts. Tasks that use this object after an await first
 * check through a QPointer that it still exists, since the page may close meanwhile. Adding or
 * switching a route and renewing a password turn exceptions into snack texts; the other tasks let
 * them reach whoever awaits.
 */
#include "app/pages/server/server_page_tv_actions.h"

#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "state/app_state.h"

#include <QPointer>
#include <QUrl>

namespace tavimo {

ServerPageTvActions::ServerPageTvActions(ServerPageServices services, QObject *parent)
    : QObject(parent), m_services(services)
{
}

void ServerPageTvActions::snack(const QString &text)
{
    // Called without an empty check, so a replacement for pageShown must be callable: an empty
    // std::function would throw here.
    if (pageShown())
        emit snackRequested(text);
}

QString ServerPageTvActions::subtitleOf(const ServerProfile &profile) const
{
    const QString routeRemark = appState().serverEditor().serverDomainRemark(profile.id, profile.baseUrl).value_or(QString()).trimmed();
    if (!routeRemark.isEmpty())
        return routeRemark;
    const QString remark = profile.remark.value_or(QString()).trimmed();
    if (!remark.isEmpty())
        return remark;
    // A base URL with host and port 8920 shows the host alone. Without a scheme QUrl takes a bare
    // host name as a path, so the host is empty and the type label is used.
    const QUrl url(profile.baseUrl.trimmed());
    if (url.isValid() && !url.host().isEmpty())
        return url.host();
    return label(profile.serverType);
}

QList<ServerPageTvActions::Route> ServerPageTvActions::routesOf(const ServerProfile &profile) const
{
    QList<Route> routes;
    auto add = [&routes](const QString &name, const QString &rawUrl) {
        const QString url = rawUrl.trimmed();
        if (url.isEmpty())
            return;
        // The first entry with a URL wins. As the base URL is added first, a custom route with the
        // same address is dropped and the entry keeps the name 当前线路.
        for (const Route &r : routes)
            if (r.url == url)
                return;
        routes.append({name.trimmed().isEmpty() ? url : name, url});
    };
    add(QStringLiteral("当前线路"), profile.baseUrl);
    for (const CustomDomain &domain : appState().serverEditor().customDomainsOfServer(profile.id))
        add(domain.name, domain.url);
    return routes;
}

QString ServerPageTvActions::routeDetail(const QString &serverId, const QString &url) const
{
    const QString remark = appState().serverEditor().serverDomainRemark(serverId, url).value_or(QString()).trimmed();
    return remark.isEmpty() ? url : remark + u" · " + url;
}

QCoro::Task<> ServerPageTvActions::addRoute(QString serverId, QString name, QString url, QString remark)
{
    QPointer<ServerPageTvActions> self(this);
    try {
        const std::optional<QString> remarkArg = remark.isEmpty() ? std::nullopt : std::optional<QString>(remark);
        auto adding = appState().serverEditor().addCustomDomainForServer(name, remarkArg, serverId, url);
        co_await std::move(adding);
    } catch (const std::exception &e) {
        if (self)
            snack(shownFailureText(e, FailureLanguage::zh, u"servers"));
    }
}

QCoro::Task<> ServerPageTvActions::switchRoute(QString serverId, QString rawUrl)
{
    QPointer<ServerPageTvActions> self(this);
    const QString url = rawUrl.trimmed();
    const std::optional<ServerProfile> profile = appState().serverById(serverId);
    // Both sides are trimmed, so picking the route already in use changes nothing and shows no
    // message.
    if (!profile || url.isEmpty() || url == profile->baseUrl.trimmed())
        co_return;
    try {
        auto updating = appState().serverEditor().updateServerRoute(serverId, url);
        co_await std::move(updating);
        // The route is already updated at this point; a closed page only skips the refreshes and
        // the message.
        if (!self || !pageShown())
            co_return;
        const bool embyLike = profile->serverType == MediaServerType::Emby
                           || profile->serverType == MediaServerType::Jellyfin
                           || profile->serverType == MediaServerType::Brolt;
        // Domains, libraries and home content are reloaded only for the active server, one after
        // the other, with the object checked after each await.
        if (embyLike && appState().activeServerId() == serverId) {
            auto domains = appState().serverSessions().refreshDomains();
            co_await std::move(domains);
            if (!self)
                co_return;
            auto libraries = appState().serverSessions().refreshLibraries();
            co_await std::move(libraries);
            if (!self)
                co_return;
            // Started without being awaited, so the message below does not wait for the home
            // content.
            startGuarded(appState().content().loadHome(true));
        }
        snack(QStringLiteral("已切换线路"));
    } catch (const std::exception &e) {
        if (self)
            snack(u"线路切换失败：" + shownFailureText(e, FailureLanguage::zh, u"servers"));
    }
}

QCoro::Task<> ServerPageTvActions::setRouteRemark(QString serverId, QString url, QString remark)
{
    const QString text = remark.trimmed();
    const std::optional<QString> remarkArg = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    auto setting = appState().serverEditor().setServerDomainRemark(serverId, url, remarkArg);
    co_await std::move(setting);
}

QCoro::Task<> ServerPageTvActions::relogin(QString serverId, QString username, QString password)
{
    QPointer<ServerPageTvActions> self(this);
    try {
        // The user name is trimmed, but the password is passed on exactly as typed, since blanks
        // may belong to it.
        const std::optional<QString> user = username.trimmed();
        auto updating = appState().serverSessions().updateServerPassword(serverId, password, user);
        co_await std::move(updating);
        if (self)
            snack(QStringLiteral("登录已更新"));
    } catch (const std::exception &e) {
        if (self)
            snack(shownFailureText(e, FailureLanguage::zh, u"servers"));
    }
}

QCoro::Task<> ServerPageTvActions::reloginPlex(QString serverId, QString token)
{
    QPointer<ServerPageTvActions> self(this);
    const std::optional<ServerProfile> profile = appState().serverById(serverId);
    if (!profile)
        co_return;
    const std::optional<QString> name = profile->name;
    // Passes the stored address, name, icon, remark and machine identifier unchanged, so the token
    // is the only new value.
    auto adding = appState().serverSessions().addPlexServer(profile->baseUrl, name, profile->iconUrl, profile->remark, token,
                                           profile->plexMachineIdentifier);
    co_await std::move(adding);
    if (!self)
        co_return;
    // The outcome is read from the state's error text: blank means success, anything else is shown
    // as it stands.
    const QString error = appState().error().trimmed();
    snack(error.isEmpty() ? QStringLiteral("登录已更新") : error);
}

QCoro::Task<> ServerPageTvActions::deleteServer(QString serverId)
{
    auto removing = appState().serverSessions().removeServer(serverId);
    co_await std::move(removing);
}

} // namespace tavimo
