#pragma once

#include "app/pages/server/server_page_services.h"
#include "state/server_profile.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace tavimo {

// The rules of the server page's TV layout: the TV subtitle, the route list of the route
// picker, and the route and login maintenance that its menu runs. The view shows the dialogs
// and the snack bars that it asks for.
class ServerPageTvActions : public QObject
{
    Q_OBJECT
public:
    static constexpr QStringView emptyText = u"还没有服务器，请用手机扫码右侧二维码添加。";

    struct Route
    {
        QString name;
        QString url;
        bool operator==(const Route &) const = default;
    };

    explicit ServerPageTvActions(ServerPageServices services, QObject *parent = nullptr);

    // Route remark of the base URL, the profile's remark, the base URL's host, the type label.
    QString subtitleOf(const ServerProfile &profile) const;
    // The trimmed base URL as "当前线路", then the custom routes; blanks and repeats skipped.
    QList<Route> routesOf(const ServerProfile &profile) const;
    // "remark · url" when the URL has a remark, else the URL.
    QString routeDetail(const QString &serverId, const QString &url) const;

    QCoro::Task<> addRoute(QString serverId, QString name, QString url, QString remark);
    QCoro::Task<> switchRoute(QString serverId, QString url);
    QCoro::Task<> setRouteRemark(QString serverId, QString url, QString remark);
    QCoro::Task<> relogin(QString serverId, QString username, QString password);
    QCoro::Task<> reloginPlex(QString serverId, QString token);
    QCoro::Task<> deleteServer(QString serverId);

    // Whether the page that asked is still shown; follow-ups and snack bars run only then.
    std::function<bool()> pageShown = [] { return true; };

signals:
    void snackRequested(const QString &text);

private:
    AppState &appState() const { return *m_services.appState; }
    void snack(const QString &text);

    ServerPageServices m_services;
};

} // namespace tavimo
