/*
 * Answers the server page's questions from the application state at the moment of each call and
 * keeps no copy of servers or settings that could go stale. Both actions do nothing while the
 * state is loading. A tap on a usable server enters it and then asks for the route to be popped,
 * while a refusal or a failure comes out as a snackRequested text for the view to show.
 */
#include "app/pages/server/server_page_controller.h"

#include "core/trim_text.h"
#include "core/user_failure_text.h"
#include "state/app_state.h"

#include <QPointer>

namespace tavimo {

ServerPageController::ServerPageController(ServerPageServices services, QObject *parent)
    : QObject(parent), m_services(services)
{
}

QList<ServerProfile> ServerPageController::servers() const
{
    return appState().servers();
}

bool ServerPageController::isActive(const ServerProfile &profile) const
{
    return appState().activeServerId() == profile.id;
}

ServerListLayout ServerPageController::layout() const
{
    return appState().settings().serverListLayout;
}

bool ServerPageController::actionsEnabled() const
{
    return !appState().loading();
}

QString ServerPageController::subtitleOf(const ServerProfile &profile, const std::optional<QString> &override)
{
    // Only presence is tested, so an override holding an empty string still replaces the subtitle.
    if (override)
        return *override;
    const QString remark = trimText(profile.remark.value_or(QString()));
    return remark.isEmpty() ? label(profile.serverType) : label(profile.serverType) + u" · " + remark;
}

bool ServerPageController::hasRecordedFailure(const ServerProfile &profile)
{
    // A code of 0 counts as a failure too, as only its presence is tested; a message made of
    // blanks does not.
    return profile.lastErrorCode.has_value() || !trimText(profile.lastErrorMessage.value_or(QString())).isEmpty();
}

QCoro::Task<> ServerPageController::toggleLayout()
{
    if (!actionsEnabled())
        co_return;
    const ServerListLayout next = layout() == ServerListLayout::Grid ? ServerListLayout::List : ServerListLayout::Grid;
    auto awaited1 = appState().appearanceSettings().setServerListLayout(next);
    co_await std::move(awaited1);
}

QCoro::Task<> ServerPageController::tapServer(QString serverId)
{
    if (!actionsEnabled())
        co_return;
    const std::optional<ServerProfile> profile = appState().serverById(serverId);
    if (!profile)
        co_return;
    if (hasRecordedFailure(*profile)) {
        const QString message =
            wordedStoredFailure(trimText(profile->lastErrorMessage.value_or(QString())), FailureLanguage::zh);
        emit snackRequested(!message.isEmpty()
                                ? message
                                : u"服务器不可用（" + QString::number(profile->lastErrorCode.value_or(0)) + u"）");
        co_return;
    }
    if (profile->serverType == MediaServerType::Plex) {
        emit snackRequested(label(MediaServerType::Plex) + plexTapSuffix);
        co_return;
    }
    if (isActive(*profile)) {
        maybePop();
        co_return;
    }
    // The controller can be destroyed while entering is under way, so it is checked before any
    // member is touched again.
    QPointer<ServerPageController> self(this);
    auto entering = appState().serverSessions().enterServer(serverId);
    const bool entered = co_await std::move(entering);
    if (!self)
        co_return;
    if (entered) {
        maybePop();
        co_return;
    }
    // Read afresh, as the copy taken above predates the attempt, and the server may have gone
    // meanwhile. The profile's own message wins over the general error; with both blank nothing is
    // shown.
    const std::optional<ServerProfile> after = appState().serverById(serverId);
    QString text = trimText(after ? after->lastErrorMessage.value_or(QString()) : QString());
    if (text.isEmpty())
        text = trimText(appState().error());
    if (!text.isEmpty())
        emit snackRequested(wordedStoredFailure(text, FailureLanguage::zh));
}

void ServerPageController::maybePop()
{
    if (popRoute)
        popRoute();
}

} // namespace tavimo
