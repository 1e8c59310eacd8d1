#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "app/desktop_ui/panels/desktop_sidebar_server.h"
#include "app/desktop_ui/workspace/desktop_workspace_pages.h"
#include "state/server_profile.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace tavimo {

class AppState;

// The five sidebar actions on a saved server: the dialogs they ask, the AppState operation they
// run and the reloads and messages that follow. The dialogs are injected so that the rules run
// offscreen; the standard ones are DesktopServerActionDialogs.
class DesktopServerActions : public QObject
{
    Q_OBJECT
public:
    struct Login
    {
        QString username;
        QString password;
    };
    struct Dialogs
    {
        std::function<QCoro::Task<std::optional<QString>>(ServerProfile)> icon;
        std::function<QCoro::Task<std::optional<QString>>(ServerProfile)> remark;
        std::function<QCoro::Task<std::optional<Login>>(ServerProfile)> password;
        std::function<QCoro::Task<std::optional<bool>>(ServerProfile)> confirmDelete;
        std::function<QCoro::Task<>(ServerProfile)> routeManager;
    };

    DesktopServerActions(AppState &appState, Dialogs dialogs, DesktopWorkspaceHooks hooks, QObject *parent = nullptr);

    // Runs the action on the saved server with that id; nothing when there is none. Never throws.
    QCoro::Task<> run(QString serverId, DesktopSidebarServerAction action);

    QCoro::Task<> editIcon(QString serverId);
    QCoro::Task<> editRemark(QString serverId);
    QCoro::Task<> editPassword(QString serverId);
    QCoro::Task<> editRoute(QString serverId);
    QCoro::Task<> deleteServer(QString serverId);

    QString pick(const QString &english, const QString &chinese) const;

private:
    void info(const QString &text) const;
    // Failures the user is not told about still leave a trace.
    static void logFailure(QStringView action, const std::exception_ptr &error);

    AppState &m_appState;
    Dialogs m_dialogs;
    DesktopWorkspaceHooks m_hooks;
};

} // namespace tavimo
