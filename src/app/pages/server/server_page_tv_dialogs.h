#pragma once

#include "app/pages/server/server_page_tv_actions.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QDialog;
class QWidget;

namespace tavimo {

enum class TvServerMenuAction { AddRoute, SwitchRoute, EditRouteRemark, Relogin, DeleteServer };

// The simple dialogs of the server page's TV layout, where route and login maintenance move
// from the edit sheet. Each completes with none when cancelled or closed.
class ServerPageTvDialogs
{
public:
    struct RouteDraft
    {
        QString name;
        QString url;
        QString remark;
    };
    struct Login
    {
        QString username;
        QString password;
    };

    static QCoro::Task<std::optional<TvServerMenuAction>> showMenu(QWidget *parent, QString serverName);
    static QCoro::Task<std::optional<QString>> showTextInput(QWidget *parent, QString title, QString label,
                                                             QString hint, QString initial = {}, bool secret = false);
    static QCoro::Task<std::optional<QString>> pickRoute(QWidget *parent, QString title,
                                                         QList<ServerPageTvActions::Route> routes,
                                                         QList<QString> details, QString currentUrl);
    static QCoro::Task<std::optional<RouteDraft>> showRouteEditor(QWidget *parent);
    static QCoro::Task<std::optional<Login>> showRelogin(QWidget *parent, QString username);
    static QCoro::Task<bool> confirmDelete(QWidget *parent, QString serverName);

    // The dialog shown last by these functions and still open (tests answer it).
    static QDialog *openDialog();

private:
    static QCoro::Task<int> run(QDialog *dialog);
};

} // namespace tavimo
