#pragma once

#include "app/desktop_ui/workspace/desktop_workspace_pages.h"
#include "server_api/services/domain_info.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace tavimo {

class AppState;

// The route manager of the active server (followed live from AppState) or of one saved server
// (with its own fetch of the server's routes). The sheet draws rows() and calls the actions.
class DesktopRouteManagerController : public QObject
{
    Q_OBJECT
public:
    struct Row
    {
        QString title;
        QString subtitle;
        QString name;
        QString url;
        QString remark;
        bool isCustom = false;
        bool current = false;
        // Advertised by the server over plain http: the token would travel in the clear.
        bool plainHttpServerRoute = false;
    };

    // The active server's manager when serverId is none.
    DesktopRouteManagerController(AppState &appState, std::optional<QString> serverId, DesktopWorkspaceHooks hooks,
                                  QObject *parent = nullptr);

    bool forActiveServer() const { return !m_serverId; }
    // The per-server manager's server was removed.
    bool serverGone() const;
    QList<Row> rows() const;
    QString currentUrl() const;
    bool fetching() const { return m_fetching; }
    bool refreshEnabled() const;
    QString errorText() const { return m_error; }
    bool showsEmptyText() const;

    QString title() const;
    QString addTooltip() const;
    QString emptyText() const;
    QString pick(const QString &english, const QString &chinese) const;

    // Called once the sheet is shown: starts the first fetch of server routes.
    void start();
    QCoro::Task<> refresh();
    // Switches to the route; answers whether the sheet closes afterwards.
    QCoro::Task<bool> choose(QString url);
    // Add, edit, delete and remark; failures go to the snack bar.
    QCoro::Task<> addRoute(QString name, QString url, QString remark);
    QCoro::Task<> editRoute(QString oldUrl, QString name, QString url, QString remark);
    QCoro::Task<> removeRoute(QString url);
    QCoro::Task<> setRemark(QString url, QString remark);
    // Fetches the saved server's own routes with its own credentials.
    QCoro::Task<> refreshPluginDomains();

signals:
    void changed();

private:
    bool hasServerRoutes() const;
    void info(const QString &text) const;
    QCoro::Task<> reloadActive();

    AppState &m_appState;
    std::optional<QString> m_serverId;
    DesktopWorkspaceHooks m_hooks;
    QList<DomainInfo> m_fetched;
    bool m_fetching = false;
    QString m_error;
};

} // namespace tavimo
