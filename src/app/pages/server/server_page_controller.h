#pragma once

#include "app/pages/server/server_page_services.h"
#include "prefs/preferences.h"
#include "state/server_profile.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace tavimo {

// The rules of the saved-server page: what a card shows, what a tap does and the layout switch.
// The view renders it and shows the snack bars it asks for.
class ServerPageController : public QObject
{
    Q_OBJECT
public:
    static constexpr QStringView emptyText = u"还没有服务器，点右上角“+”添加。";
    static constexpr QStringView plexTapSuffix = u" 暂未支持浏览/播放（仅可保存登录信息）。";

    explicit ServerPageController(ServerPageServices services, QObject *parent = nullptr);

    const ServerPageServices &services() const { return m_services; }
    AppState &appState() const { return *m_services.appState; }

    QList<ServerProfile> servers() const;
    bool isActive(const ServerProfile &profile) const;
    ServerListLayout layout() const;
    // Add, layout switch and taps on servers wait while the application state is busy.
    bool actionsEnabled() const;

    // "Emby · remark", or the type label alone for a blank remark.
    static QString subtitleOf(const ServerProfile &profile, const std::optional<QString> &override = {});
    static bool hasRecordedFailure(const ServerProfile &profile);

    QCoro::Task<> toggleLayout();
    // Enters the server unless it has a recorded failure, is a Plex server or is already active.
    QCoro::Task<> tapServer(QString serverId);

    // Run when the page asks to leave its route (set by a page that stands on a navigator).
    std::function<void()> popRoute;

signals:
    void snackRequested(const QString &text);

private:
    void maybePop();

    ServerPageServices m_services;
};

} // namespace tavimo
