/*
 * Runs the sidebar's actions on one saved server, from the dialog to the stored change and the
 * closing message. Each action looks the server up by id, waits for an injected dialog, passes the
 * answer to AppState and then reports through the info hook. As they are coroutines, this object
 * may be destroyed while one is suspended. Actions that use it after a wait therefore hold a
 * QPointer to it and test that first. Exceptions an action does not handle itself end in the run
 * method, which logs them.
 */
#include "app/desktop_ui/actions/desktop_server_actions.h"

#include "app/desktop_ui/actions/desktop_active_server_reload.h"
#include "core/app_diagnostics_logger.h"
#include "app/desktop_ui/models/desktop_failure_text.h"
#include "core/failure_message.h"
#include "state/app_state.h"

#include <QPointer>

namespace tavimo {

DesktopServerActions::DesktopServerActions(AppState &appState, Dialogs dialogs, DesktopWorkspaceHooks hooks,
                                           QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_dialogs(std::move(dialogs))
    , m_hooks(std::move(hooks))
{
}

// The language is read from the settings at each call, so a message follows a change made while a
// dialog was open.
QString DesktopServerActions::pick(const QString &english, const QString &chinese) const
{
    return DesktopUiLanguageX::pick(desktopUiLanguageFromCode(m_appState.settings().desktopUiLanguage), english,
                                    chinese);
}

void DesktopServerActions::info(const QString &text) const
{
    // The hook is optional; without it the message is dropped.
    if (m_hooks.showInfo)
        m_hooks.showInfo(text);
}

// Static, so it can still be called from a catch block after this object has been destroyed during
// a wait. An action of "Icon update" is logged as "Icon update failed", with the exception's text
// as detail.
void DesktopServerActions::logFailure(QStringView action, const std::exception_ptr &error)
{
    const QString text = failureText(error);
    const QString message = action.toString() + u" failed";
    AppDiagnosticsLogger::instance().error(u"desktop", message, text);
    qWarning("%s failed: %s", qPrintable(action.toString()), qPrintable(text));
}

// The id is taken by value, so the coroutine owns its copy across suspensions. The dialogs are
// awaited outside the actions' own try blocks, so a dialog that throws is caught and logged here.
QCoro::Task<> DesktopServerActions::run(QString serverId, DesktopSidebarServerAction action)
{
    try {
        switch (action) {
        case DesktopSidebarServerAction::editIcon: co_await editIcon(serverId); break;
        case DesktopSidebarServerAction::editRemark: co_await editRemark(serverId); break;
        case DesktopSidebarServerAction::editPassword: co_await editPassword(serverId); break;
        case DesktopSidebarServerAction::editRoute: co_await editRoute(serverId); break;
        case DesktopSidebarServerAction::deleteServer: co_await deleteServer(serverId); break;
        }
    } catch (...) {
        logFailure(u"Server action", std::current_exception());
    }
}

QCoro::Task<> DesktopServerActions::editIcon(QString serverId)
{
    const std::optional<ServerProfile> server = m_appState.serverById(serverId);
    // An unknown id or an unset dialog ends the action silently.
    if (!server || !m_dialogs.icon)
        co_return;
    QPointer<DesktopServerActions> self(this);
    QCoro::Task<std::optional<QString>> asking = m_dialogs.icon(*server);
    const std::optional<QString> url = co_await std::move(asking);
    // The guard comes first because everything below reads members. An empty optional means the
    // dialog was cancelled, whereas an empty string is an answer and goes on to be saved.
    if (!self || !url)
        co_return;
    try {
        const std::optional<QString> noChange;
        // Clearing the field yields an optional that holds an empty string, which stays distinct
        // from the empty optional passed for the other fields.
        const std::optional<QString> iconUrl = url->trimmed();
        QCoro::Task<> saving = m_appState.serverEditor().updateServerMeta(serverId, noChange, noChange, noChange, iconUrl);
        co_await std::move(saving);
    } catch (...) {
        logFailure(u"Icon update", std::current_exception());
        co_return;
    }
    // The save may outlast this object, and both the message and its language need members, so the
    // guard is tested again.
    if (self)
        info(pick(u"Icon updated"_qs, u"图标已更新"_qs));
}

QCoro::Task<> DesktopServerActions::editRemark(QString serverId)
{
    const std::optional<ServerProfile> server = m_appState.serverById(serverId);
    if (!server || !m_dialogs.remark)
        co_return;
    QPointer<DesktopServerActions> self(this);
    QCoro::Task<std::optional<QString>> asking = m_dialogs.remark(*server);
    const std::optional<QString> remark = co_await std::move(asking);
    if (!self || !remark)
        co_return;
    try {
        const std::optional<QString> noChange;
        // The remark is passed exactly as the dialog returned it, without the trimming the icon
        // address gets.
        QCoro::Task<> saving = m_appState.serverEditor().updateServerMeta(serverId, noChange, noChange, remark);
        co_await std::move(saving);
    } catch (...) {
        logFailure(u"Remark update", std::current_exception());
        co_return;
    }
    if (self)
        info(pick(u"Remark updated"_qs, u"备注已更新"_qs));
}

QCoro::Task<> DesktopServerActions::editPassword(QString serverId)
{
    const std::optional<ServerProfile> server = m_appState.serverById(serverId);
    if (!server || !m_dialogs.password)
        co_return;
    QPointer<DesktopServerActions> self(this);
    QCoro::Task<std::optional<Login>> asking = m_dialogs.password(*server);
    const std::optional<Login> login = co_await std::move(asking);
    if (!self || !login)
        co_return;
    const QString password = login->password.trimmed();
    // Checked after trimming, so an entry of spaces alone counts as empty and AppState is not
    // called.
    if (password.isEmpty()) {
        info(pick(u"Password is required"_qs, u"密码不能为空"_qs));
        co_return;
    }
    const bool plex = server->serverType == MediaServerType::Plex;
    try {
        // A Plex token is stored as it is; AppState keeps the saved user name.
        const std::optional<QString> username = plex ? std::nullopt : std::optional<QString>(login->username.trimmed());
        // In the app the state outlives these actions, which may be gone after any step; a
        // test's state may go too.
        const QPointer<AppState> state(&m_appState);
        QCoro::Task<> saving = state->serverSessions().updateServerPassword(serverId, password, username);
        co_await std::move(saving);
        // The active server is read after the save, so switching to another one meanwhile skips
        // the refresh and reload. The reload waits for the domains; if either step throws, the
        // failure message replaces the success message.
        if (self && state && state->activeServerId() == serverId && isEmbyLike(server->serverType)) {
            QCoro::Task<> domains = state->serverSessions().refreshDomains();
            co_await std::move(domains);
            if (!state)
                co_return;
            // The reload goes on even when this object is gone: it then gets a null pointer and no
            // statistics hook, since the hook is a member.
            QCoro::Task<> reloading =
                reloadActiveServerContent(*state, self.data(), self ? m_hooks.reloadMediaStats : nullptr);
            co_await std::move(reloading);
        }
    } catch (...) {
        // This failure is shown to the user instead of logged. Even the language lookup goes
        // through a member, hence the guard.
        if (self)
            info(desktopFailureText(std::current_exception(),
                                    desktopUiLanguageFromCode(m_appState.settings().desktopUiLanguage)));
        co_return;
    }
    if (self)
        info(pick(u"Password updated"_qs, u"密码已更新"_qs));
}

// Needs no guard, because nothing of this object is used after the wait. Exceptions pass to the
// caller.
QCoro::Task<> DesktopServerActions::editRoute(QString serverId)
{
    const std::optional<ServerProfile> server = m_appState.serverById(serverId);
    if (!server || !m_dialogs.routeManager)
        co_return;
    QCoro::Task<> managing = m_dialogs.routeManager(*server);
    co_await std::move(managing);
}

QCoro::Task<> DesktopServerActions::deleteServer(QString serverId)
{
    const std::optional<ServerProfile> server = m_appState.serverById(serverId);
    if (!server || !m_dialogs.confirmDelete)
        co_return;
    QPointer<DesktopServerActions> self(this);
    QCoro::Task<std::optional<bool>> asking = m_dialogs.confirmDelete(*server);
    const std::optional<bool> confirmed = co_await std::move(asking);
    // Comparing the optional with true covers both refusals: a dismissed dialog (no value) and an
    // explicit false.
    if (!self || confirmed != true)
        co_return;
    try {
        co_await m_appState.serverSessions().removeServer(serverId);
    } catch (...) {
        logFailure(u"Server deletion", std::current_exception());
        co_return;
    }
    if (self)
        info(pick(u"Server deleted"_qs, u"服务器已删除"_qs));
}

} // namespace tavimo
